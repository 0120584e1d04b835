// The application-delegate base class of the native-module framework: it forwards every
// application callback to the registered subscribers, in registration order.
//
// Fan-outs: launch asks every implementing subscriber and answers true; open-URL asks all and
// answers the or of their answers (false when none implements it); continue-user-activity asks
// all, gives each its own handler, and calls the given handler once with everything gathered
// after the last asked subscriber has called its own (never when none implements it), answering
// the or. Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "platform/dispatch/sequence_checker.h"
#include "platform/moduleframework/app_delegate_subscriber.h"
#include "platform/uikit/ui_application.h"

namespace moduleframework {

class AppDelegateBase : public uikit::UIApplicationDelegate {
 public:
  // Runs the framework's load step (registration of the subscribers) if it has not run yet.
  AppDelegateBase();

  bool applicationDidFinishLaunchingWithOptions(
      uikit::UIApplication& application,
      const std::optional<uikit::LaunchOptions>& options) override;
  bool applicationOpenURL(uikit::UIApplication& application, const foundation::URL& url,
                          const uikit::OpenURLOptions& options) override;
  bool applicationContinueUserActivity(uikit::UIApplication& application,
                                       const uikit::NSUserActivity& userActivity,
                                       uikit::RestorationHandler restorationHandler) override;
  void applicationDidBecomeActive(uikit::UIApplication& application) override;
  void applicationWillResignActive(uikit::UIApplication& application) override;
  void applicationDidEnterBackground(uikit::UIApplication& application) override;
  void applicationWillEnterForeground(uikit::UIApplication& application) override;
  void applicationWillTerminate(uikit::UIApplication& application) override;

 private:
  dispatch::SequenceChecker mainThread_;
};

}  // namespace moduleframework
