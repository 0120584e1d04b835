// What the script host needs of the application it runs in, handed to it when it starts: a place
// to report work set for later (the application does not end while any is), and a way to end the
// application.
// hostApplicationOf() puts the application object behind it. Every function is thread-safe.
#pragma once

#include <functional>
#include <memory>

namespace uikit {
class UIApplication;
}

namespace scripthost {

class HostApplication {
 public:
  virtual ~HostApplication() = default;
  // Adds a source of work set for later (timers); answers the token that removes it.
  virtual int addPendingWorkSource(std::function<bool()> hasPendingWork) = 0;
  virtual void removePendingWorkSource(int token) = 0;
  // A source's answer has turned to false: the application looks again.
  virtual void pendingWorkChanged() = 0;
  // Ends the application soon with `status`.
  virtual void terminateWithStatus(int status) = 0;
};

std::shared_ptr<HostApplication> hostApplicationOf(uikit::UIApplication& application);

}  // namespace scripthost
