// The backend-services SDK (analytics, authentication, messaging, remote configuration), as far as
// the app uses it: the default configure call, made once at launch. A second call is a
// programming error: it is reported on standard error and counted. Thread-safe.
#pragma once

namespace backend {

class BackendServices {
 public:
  // Configures the SDK from the app's default settings.
  static void configure();
  static bool isConfigured();
  // How many configure calls were refused as repeated.
  static int repeatedConfigureCallsForTesting();
  static void resetForTesting();
};

}  // namespace backend
