// The application: its delegate protocol, the application object and UIApplicationMain, which
// runs launch and then the application loop on the main thread.
//
// Delegate callbacks run on the main thread. UIApplication::shared() may be used from any thread
// for pending-work sources and terminate requests; the rest is main-thread only.
//
// The app is idle when the dispatch layer is (dispatch::isIdle(): nothing queued or running on
// the main queue, the script thread or any other queue, no promise of a native call unsettled,
// no timer due). System events wait for that; the loop ends once the app is idle and no
// pending-work source has work set for later.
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
  // Work set for later that the loop waits for though the app is idle (a script host's timers
  // that are not due yet). The loop ends only once every source answers false. A source that
  // changes its answer to false calls wakeUp() so the loop looks again. Thread-safe.
  int addPendingWorkSource(std::function<bool()> hasPendingWork);
  void removePendingWorkSource(int token);
  bool hasPendingWork() const;
  void wakeUp();

  // Something the system does to the app once it has launched, as a person or another app would
  // (open a link, hand over an activity, switch a setting); run on the main thread.
  using SystemEvent = std::function<void(UIApplication&)>;
  // Adds an event for UIApplicationMain to deliver after launch, behind those added before. Main
  // thread, before UIApplicationMain.
  void addEventAfterLaunch(SystemEvent event);

  // Ends the application loop soon with `status` (the first request wins). Thread-safe.
  void terminateWithStatus(int status);
  bool isTerminating() const;
  int terminationStatus() const;

  void resetForTesting();

 private:
  friend int UIApplicationMain(int, char**, const std::optional<std::string>&,
                               const std::optional<std::string>&);
  std::shared_ptr<UIApplicationDelegate> delegate_;
  std::vector<SystemEvent> eventsAfterLaunch_;  // main thread
  mutable std::mutex mutex_;
  std::map<int, std::function<bool()>> sources_;  // pending-work sources by token
  int nextToken_ = 1;
  bool terminating_ = false;
  int status_ = 0;
};

// Creates the delegate from `delegateClassName` (it must derive from UIApplicationDelegate), runs
// its launch on the main thread, delivers the events added for after launch one at a time (each
// once the app is idle, so it has handled one before the next arrives), then runs the loop until
// the app is idle with no work set for later. Answers the exit status: 0, or the status a terminate
// request gave. SIGINT and SIGTERM end the process there and then with status 0, as a killed app
// ends: nothing pending runs and nothing is torn down. The command line (`argc`, `argv`) and the
// principal class name are accepted for the platform's shape: the program reads its own command
// line, and only UIApplication exists.
int UIApplicationMain(int argc, char** argv, const std::optional<std::string>& principalClassName,
                      const std::optional<std::string>& delegateClassName);

}  // namespace uikit
