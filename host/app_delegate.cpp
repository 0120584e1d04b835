/*
 * Implements the application delegate's launch and link routing. Launch makes the script host
 * delegate, the factory that wraps it and the dependency provider, and stores them. It then makes
 * the screen-sized window, configures backend services and starts the main script host, and only
 * then lets the base class fan out to subscribers. Opened URLs go to the subscribers first and
 * reach the linking handler only if none takes them. Continued activities go to both, linking
 * handler first. Each platform call runs through a protected virtual method that a subclass can
 * trace or replace.
 */
#include "host/app_delegate.h"

#include "host/command_line.h"
#include "host/script_host_delegate.h"
#include "platform/backend/backend_services.h"
#include "platform/scripthost/script_host_factory.h"

namespace host {

namespace {
// Registered at static initialization under the same string runtimeClassName returns; the two must
// stay equal for the runtime to create this class.
runtime::ClassRegistration<AppDelegate> registration("Kourtly.AppDelegate");
}  // namespace

const char* AppDelegate::runtimeClassName() { return "Kourtly.AppDelegate"; }

bool AppDelegate::applicationDidFinishLaunchingWithOptions(
    uikit::UIApplication& application, const std::optional<uikit::LaunchOptions>& options) {
  auto delegate = makeScriptHostDelegate();
  auto factory = makeScriptHostFactory(delegate);
  // The factory holds the same delegate object, so the provider set here after the factory was
  // made is seen through it too.
  delegate->dependencyProvider = makeDependencyProvider();
  setScriptHostDelegate(delegate);
  setScriptHostFactory(factory);
  // The window is made only after the delegate, factory and provider are stored; the launch test
  // checks that order.
  setWindow(makeWindow(uikit::UIScreen::main().bounds()));
  configureBackendServices();
  // A fresh copy is handed to startScriptHost by value, which leaves the caller's options
  // untouched for the base class call below.
  std::optional<uikit::LaunchOptions> launchOptions;
  if (options) launchOptions = *options;  // a map with the same keys and values
  factory->startScriptHost("main", window(), std::move(launchOptions));
  // The base class is called last, so subscribers hear of the launch only after the script host
  // has started.
  return AppDelegateBase::applicationDidFinishLaunchingWithOptions(application, options);
}

bool AppDelegate::applicationOpenURL(uikit::UIApplication& application, const foundation::URL& url,
                                     const uikit::OpenURLOptions& options) {
  // A subscriber that takes the URL ends the routing; the linking handler is asked only when the
  // base class answers false.
  if (AppDelegateBase::applicationOpenURL(application, url, options)) return true;
  return linkingHandlerOpenURL(application, url, options);
}

bool AppDelegate::applicationContinueUserActivity(uikit::UIApplication& application,
                                                  const uikit::NSUserActivity& userActivity,
                                                  uikit::RestorationHandler restorationHandler) {
  // Wraps the system's handler so that an empty one is never called. The linking handler and the
  // subscribers both get this same wrapper.
  uikit::RestorationHandler forwarding =
      [system = std::move(restorationHandler)](std::optional<uikit::RestorableObjects> objects) {
        if (system) system(std::move(objects));
      };
  // Both answers are taken into variables before they are combined, so a true from the linking
  // handler cannot skip the subscribers by short-circuiting.
  bool linked = linkingHandlerContinueUserActivity(application, userActivity, forwarding);
  bool subscribed =
      AppDelegateBase::applicationContinueUserActivity(application, userActivity, forwarding);
  return linked || subscribed;
}

std::shared_ptr<scripthost::ModuleScriptHostFactoryDelegate> AppDelegate::makeScriptHostDelegate() {
  return std::make_shared<ScriptHostDelegate>();
}

std::shared_ptr<scripthost::ScriptHostFactory> AppDelegate::makeScriptHostFactory(
    std::shared_ptr<scripthost::ModuleScriptHostFactoryDelegate> delegate) {
  auto factory = std::make_shared<scripthost::ModuleScriptHostFactory>(
      std::move(delegate), scripthost::hostApplicationOf(uikit::UIApplication::shared()));
  // A bundle of the app's command line is the one the host's runtime object carries.
  if (const auto& bundle = CommandLine::current().bundlePath) {
    factory->setBundleLocation(foundation::URL::fileURLWithPath(*bundle));
  }
  return factory;
}

std::shared_ptr<scripthost::GeneratedDependencyProvider> AppDelegate::makeDependencyProvider() {
  return std::make_shared<scripthost::GeneratedDependencyProvider>();
}

std::shared_ptr<uikit::UIWindow> AppDelegate::makeWindow(uikit::CGRect frame) {
  return std::make_shared<uikit::UIWindow>(frame);
}

void AppDelegate::configureBackendServices() { backend::BackendServices::configure(); }

bool AppDelegate::linkingHandlerOpenURL(uikit::UIApplication& application,
                                        const foundation::URL& url,
                                        const uikit::OpenURLOptions& options) {
  return scripthost::LinkingHandler::openURL(application, url, options);
}

bool AppDelegate::linkingHandlerContinueUserActivity(uikit::UIApplication& application,
                                                     const uikit::NSUserActivity& userActivity,
                                                     const uikit::RestorationHandler& handler) {
  return scripthost::LinkingHandler::continueUserActivity(application, userActivity, handler);
}

}  // namespace host
