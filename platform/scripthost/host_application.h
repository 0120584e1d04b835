// What the script host needs of the application it runs in, handed to it when it starts: the
// process arguments, a place to report pending work (the application does not end while any of
// it is pending), work that injected events wait for, and a way to end the application.
// hostApplicationOf() puts the application object behind it. Every function is thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace uikit {
class UIApplication;
}

namespace scripthost {

class HostApplication {
 public:
  virtual ~HostApplication() = default;
  // The process's command-line arguments (argv[0] first).
  virtual std::vector<std::string> arguments() const = 0;
  // Adds a source of pending work; answers the token that removes it.
  virtual int addPendingWorkSource(std::function<bool()> hasPendingWork) = 0;
  virtual void removePendingWorkSource(int token) = 0;
  // Adds a source of work that the next injected event waits for (queued and running jobs).
  virtual int addBusySource(std::function<bool()> isBusy) = 0;
  virtual void removeBusySource(int token) = 0;
  // A source's answer has turned to false: the application looks again.
  virtual void pendingWorkChanged() = 0;
  // Ends the application soon with `status`.
  virtual void terminateWithStatus(int status) = 0;
};

std::shared_ptr<HostApplication> hostApplicationOf(uikit::UIApplication& application);

}  // namespace scripthost
