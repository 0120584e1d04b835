// The application: its delegate protocol, the application object and UIApplicationMain, which
// runs launch and then the application loop on the main thread.
//
// Delegate callbacks run on the main thread. UIApplication::shared() may be used from any thread
// for pending-work sources and terminate requests; the rest is main-thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/url.h"
#include "platform/runtime/class_registry.h"
#include "platform/uikit/ui_window.h"

namespace uikit {

// Launch options and open-URL options: keyed by the system's option keys.
using LaunchOptions = std::map<std::string, std::string, std::less<>>;
using OpenURLOptions = std::map<std::string, std::string, std::less<>>;
inline constexpr const char* UIApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
inline constexpr const char* UIApplicationOpenURLOptionsSourceApplicationKey =
    "UIApplicationOpenURLOptionsSourceApplicationKey";

// A user activity handed over to the app, e.g. a web page link opened by the system.
inline constexpr const char* NSUserActivityTypeBrowsingWeb = "NSUserActivityTypeBrowsingWeb";
struct NSUserActivity {
  std::string activityType;
  std::optional<foundation::URL> webpageURL;
};

// Objects a continued user activity hands back for restoring state; none or a list.
using RestorableObjects = std::vector<std::shared_ptr<runtime::Object>>;
using RestorationHandler = std::function<void(std::optional<RestorableObjects>)>;

class UIApplication;

class UIApplicationDelegate : public runtime::Object {
 public:
  virtual std::shared_ptr<UIWindow> window() const { return nullptr; }
  virtual void setWindow(std::shared_ptr<UIWindow> window) {}

  virtual bool applicationDidFinishLaunchingWithOptions(
      UIApplication& application, const std::optional<LaunchOptions>& options) {
    return true;
  }
  virtual bool applicationOpenURL(UIApplication& application, const foundation::URL& url,
                                  const OpenURLOptions& options) {
    return false;
  }
  virtual bool applicationContinueUserActivity(UIApplication& application,
                                               const NSUserActivity& userActivity,
                                               RestorationHandler restorationHandler) {
    return false;
  }
  virtual void applicationDidBecomeActive(UIApplication& application) {}
  virtual void applicationWillResignActive(UIApplication& application) {}
  virtual void applicationDidEnterBackground(UIApplication& application) {}
  virtual void applicationWillEnterForeground(UIApplication& application) {}
  virtual void applicationWillTerminate(UIApplication& application) {}
};

class UIApplication {
 public:
  static UIApplication& shared();

  const std::shared_ptr<UIApplicationDelegate>& delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<UIApplicationDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  // The process's command-line arguments (argv[0] first).
  const std::vector<std::string>& arguments() const { return arguments_; }
  void setArguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }

  // Work the loop waits for beyond the dispatch queues (a script host's timers, promises and
  // jobs). The loop ends only once every source answers false. A source that changes its answer
  // to false calls wakeUp() so the loop looks again. Thread-safe.
  int addPendingWorkSource(std::function<bool()> hasPendingWork);
  void removePendingWorkSource(int token);
  bool hasPendingWork() const;
  void wakeUp();

  // Work an injected event waits for (a script host's queued and running jobs): the next event
  // is delivered only once the main queue is empty and every busy source answers false. A source
  // that changes its answer to false calls wakeUp(). Thread-safe.
  int addBusySource(std::function<bool()> isBusy);
  void removeBusySource(int token);
  bool isBusy() const;

  // Ends the application loop soon with `status` (the first request wins). Thread-safe.
  void terminateWithStatus(int status);
  bool isTerminating() const;
  int terminationStatus() const;

  void resetForTesting();

 private:
  std::shared_ptr<UIApplicationDelegate> delegate_;
  std::vector<std::string> arguments_;
  mutable std::mutex mutex_;
  // Pending-work and busy sources by token; both kinds are kept, and asked, alike.
  using Sources = std::map<int, std::function<bool()>>;
  int addSource(Sources& to, std::function<bool()> source);
  void removeSource(Sources& from, int token);
  bool anyAnswersTrue(const Sources& sources) const;
  Sources sources_;
  Sources busySources_;
  int nextToken_ = 1;
  bool terminating_ = false;
  int status_ = 0;
};

// Events injected from the command line, in command-line order: "--open-url URL",
// "--continue-activity URL" and "--set-contrast high|normal" (the person switches Increase
// Contrast in the device's settings).
struct InjectedEvent {
  enum class Kind { openURL, continueActivity, setContrast };
  Kind kind;
  std::string url;
  std::string contrast;  // setContrast: "high" or "normal" as given
};
std::vector<InjectedEvent> injectedEventsFromArguments(const std::vector<std::string>& arguments);

// Creates the delegate from `delegateClassName` (it must derive from UIApplicationDelegate), runs
// its launch on the main thread, delivers the injected events one at a time (each once the main
// queue is empty and no busy source is busy, so the app has handled one before the next), then
// runs the loop until nothing is pending. Answers the exit status: 0, or the status a terminate
// request gave. SIGINT and SIGTERM end the process there and then with status 0, as a killed app
// ends: nothing pending runs and nothing is torn down. The principal class name is accepted for
// the platform's shape; only UIApplication exists.
int UIApplicationMain(int argc, char** argv, const std::optional<std::string>& principalClassName,
                      const std::optional<std::string>& delegateClassName);

}  // namespace uikit
