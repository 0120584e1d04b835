/*
 * Starts a script host for a window and passes incoming links to every script host that is still
 * alive. startScriptHost asks the delegate for the bundle URL, starts the host with the factory's
 * context and application, and registers it for links. It then has the host load the bundle; the
 * completion calls the root component on the script thread and installs its result in the window
 * on the main queue. Links go through one process-wide list of weak pointers guarded by a mutex.
 */
#include "platform/scripthost/script_host_factory.h"

#include <mutex>

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/diagnostics.h"

namespace scripthost {

ScriptHostFactory::ScriptHostFactory(std::shared_ptr<ScriptHostFactoryDelegate> delegate,
                                     std::shared_ptr<HostApplication> application)
    : delegate_(std::move(delegate)), application_(std::move(application)) {}

ScriptHostFactory::~ScriptHostFactory() {
  // host_ is empty when startScriptHost was never called. Otherwise the work already queued still
  // runs before the script thread ends.
  if (host_) host_->stop();
}

void ScriptHostFactory::startScriptHost(std::string rootComponentName,
                                        std::shared_ptr<uikit::UIWindow> window,
                                        std::optional<uikit::LaunchOptions> launchOptions) {
  KOURTLY_DCHECK_ON_SEQUENCE(mainThread_);
  // The delegate is asked about a runtime object carrying whatever setBundleLocation stored; with
  // no delegate there is no URL.
  ScriptHostRuntime runtime(bundleLocation_);
  std::optional<foundation::URL> bundleURL =
      delegate_ ? delegate_->scriptSourceURLForHost(runtime) : std::nullopt;

  appContext_ = makeAppContext();
  ScriptHost::Options options;
  options.appContext = appContext_;
  options.application = application_;
  host_ = ScriptHost::start(std::move(options));
  // The host is started and registered before the URL is checked, so scriptHost() is set even when
  // the application is then ended.
  LinkingHandler::addHost(host_);

  if (!bundleURL) {
    foundation::reportDiagnostic(
        "ScriptHost", "no script bundle: the app holds no main.jsbundle and none was given");
    application_->terminateWithStatus(1);
    return;
  }
  std::optional<moduleframework::ValueMap> scriptLaunchOptions;
  if (launchOptions) {
    scriptLaunchOptions.emplace();
    for (const auto& [key, value] : *launchOptions) scriptLaunchOptions->emplace(key, value);
  }
  // The completion owns copies of the name, window, launch options and application, because it
  // runs later on the script thread, after this call has returned.
  host_->loadBundle(*bundleURL, [name = std::move(rootComponentName), window,
                                 launch = std::move(scriptLaunchOptions),
                                 application = application_](ScriptContext& context, bool ok) {
    if (!ok) {
      application->terminateWithStatus(1);
      return;
    }
    auto root = context.runRootComponent(name, launch);
    if (!root) {
      application->terminateWithStatus(1);
      return;
    }
    // The window belongs to the main thread, so only the root component's result crosses back; a
    // null window just drops it.
    dispatch::mainQueue().async([window, content = std::move(root.value())]() mutable {
      if (!window) return;
      window->setRootView(std::make_shared<ScriptRootView>(std::move(content)));
      window->makeKeyAndVisible();
    });
  });
}

namespace {
std::mutex hostsMutex;
std::vector<std::weak_ptr<ScriptHost>>& hosts() {
  // Allocated once and never deleted, so the list stays usable while static objects are destroyed
  // at exit.
  static auto* list = new std::vector<std::weak_ptr<ScriptHost>>;
  return *list;
}

bool deliver(const std::string& url) {
  std::vector<std::shared_ptr<ScriptHost>> running;
  {
    std::lock_guard lock(hostsMutex);
    auto& list = hosts();
    // Expired entries are erased during the same pass that collects live hosts, so the list does
    // not keep hosts that are gone.
    for (auto it = list.begin(); it != list.end();) {
      if (auto host = it->lock()) {
        running.push_back(std::move(host));
        ++it;
      } else {
        it = list.erase(it);
      }
    }
  }
  // The lock is already released here, so deliverURL never runs while hostsMutex is held.
  for (const auto& host : running) host->deliverURL(url);
  return !running.empty();
}
}  // namespace

void LinkingHandler::addHost(std::weak_ptr<ScriptHost> host) {
  std::lock_guard lock(hostsMutex);
  hosts().push_back(std::move(host));
}

bool LinkingHandler::openURL(uikit::UIApplication&, const foundation::URL& url,
                             const uikit::OpenURLOptions&) {
  return deliver(url.absoluteString());
}

bool LinkingHandler::continueUserActivity(uikit::UIApplication&,
                                          const uikit::NSUserActivity& userActivity,
                                          const uikit::RestorationHandler&) {
  if (userActivity.activityType != uikit::NSUserActivityTypeBrowsingWeb ||
      !userActivity.webpageURL) {
    return false;
  }
  return deliver(userActivity.webpageURL->absoluteString());
}

}  // namespace scripthost
