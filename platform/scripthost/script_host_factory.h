// Starting the script host: the factory, its delegate (which names the bundle), the runtime
// object the delegate is asked about, the root view, the linking handler and the generated
// dependency provider.
//
// The factory and the delegates are main-thread objects. The linking handler's class-level calls
// run on the main thread and hand the URL to every running script host, whose bundle hears it on
// its script thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/sequence_checker.h"
#include "platform/foundation/url.h"
#include "platform/moduleframework/app_context.h"
#include "platform/runtime/class_registry.h"
#include "platform/scripthost/host_application.h"
#include "platform/scripthost/script_host.h"
#include "platform/uikit/ui_application.h"

namespace scripthost {

// The host's runtime object. It may carry a bundle location of its own (the factory's).
class ScriptHostRuntime {
 public:
  explicit ScriptHostRuntime(std::optional<foundation::URL> bundleLocation)
      : bundleLocation_(std::move(bundleLocation)) {}
  const std::optional<foundation::URL>& bundleLocation() const { return bundleLocation_; }

 private:
  std::optional<foundation::URL> bundleLocation_;
};

// The default factory delegate: the bundle is the runtime object's location, or none.
class ScriptHostFactoryDelegate : public runtime::Object {
 public:
  virtual std::optional<foundation::URL> scriptSourceURLForHost(const ScriptHostRuntime& host) {
    return host.bundleLocation();
  }
  virtual std::optional<foundation::URL> mainBundleScriptURL() { return std::nullopt; }
};

// The generated dependency provider: the third-party view components the bundle may use. This
// app has none.
class GeneratedDependencyProvider : public runtime::Object {
 public:
  std::vector<std::string> thirdPartyComponentNames() const { return {}; }
};

// What the root component returned, shown as the window's root view.
class ScriptRootView : public uikit::UIView {
 public:
  explicit ScriptRootView(moduleframework::Value content) : content_(std::move(content)) {}
  const moduleframework::Value& content() const { return content_; }
  std::string description() const override { return "ScriptRootView " + content_.description(); }

 private:
  moduleframework::Value content_;
};

class ScriptHostFactory {
 public:
  // The host reaches the application (work set for later, ending it) through `application`
  // only.
  ScriptHostFactory(std::shared_ptr<ScriptHostFactoryDelegate> delegate,
                    std::shared_ptr<HostApplication> application);
  virtual ~ScriptHostFactory();

  const std::shared_ptr<ScriptHostFactoryDelegate>& delegate() const { return delegate_; }
  // The bundle location the host's runtime object carries (an app run with a bundle of its
  // own); none by default. Before startScriptHost().
  void setBundleLocation(std::optional<foundation::URL> location) {
    bundleLocation_ = std::move(location);
  }
  const std::optional<foundation::URL>& bundleLocation() const { return bundleLocation_; }

  // Starts the host: asks the delegate for the bundle, loads and runs it on the script thread,
  // calls the root component `rootComponentName` with the launch options (or nothing), then, on
  // the main thread, puts its result into `window` as the root view and shows the window. A
  // missing bundle, a script exception while it runs, or a missing root component is reported on
  // standard error and ends the application with status 1. The runtime object the delegate is
  // asked about carries the factory's bundle location.
  virtual void startScriptHost(std::string rootComponentName,
                               std::shared_ptr<uikit::UIWindow> window,
                               std::optional<uikit::LaunchOptions> launchOptions);

  const std::shared_ptr<ScriptHost>& scriptHost() const { return host_; }

 protected:
  // The application context whose modules the bundle reaches; none by default.
  virtual std::shared_ptr<moduleframework::AppContext> makeAppContext() { return nullptr; }

 private:
  dispatch::SequenceChecker mainThread_;
  std::shared_ptr<ScriptHostFactoryDelegate> delegate_;
  std::shared_ptr<HostApplication> application_;
  std::optional<foundation::URL> bundleLocation_;
  std::shared_ptr<moduleframework::AppContext> appContext_;
  std::shared_ptr<ScriptHost> host_;
};

// Links for the bundle: `linking.addListener(fn)` hears each URL delivered here.
class LinkingHandler {
 public:
  // Delivers the URL; answers true when a running script host took it.
  static bool openURL(uikit::UIApplication& application, const foundation::URL& url,
                      const uikit::OpenURLOptions& options);
  // Delivers the web page URL of a browsing-web activity; other activities are not taken. The
  // restoration handler is not called.
  static bool continueUserActivity(uikit::UIApplication& application,
                                   const uikit::NSUserActivity& userActivity,
                                   const uikit::RestorationHandler& restorationHandler);

  static void addHost(std::weak_ptr<ScriptHost> host);
};

}  // namespace scripthost
