// The application delegate: at launch it starts the script host with the bundle in the app's one
// window, and it routes opened URLs and continued user activities between the subscribers and
// the script host's linking handler. Every other callback is the framework base class's.
//
// Created by UIApplicationMain from its runtime class name; all callbacks run on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/moduleframework/app_delegate_base.h"
#include "platform/scripthost/module_script_host_factory.h"
#include "platform/uikit/ui_application.h"

namespace host {

class AppDelegate : public moduleframework::AppDelegateBase {
 public:
  // The name UIApplicationMain creates the delegate by.
  static const char* runtimeClassName();

  AppDelegate() = default;

  std::shared_ptr<uikit::UIWindow> window() const override { return window_; }
  void setWindow(std::shared_ptr<uikit::UIWindow> window) override { window_ = std::move(window); }
  virtual void updateWindow(const std::function<void(std::shared_ptr<uikit::UIWindow>&)>& update) {
    update(window_);
  }
  virtual std::shared_ptr<scripthost::ModuleScriptHostFactoryDelegate> scriptHostDelegate() const {
    return scriptHostDelegate_;
  }
  virtual void setScriptHostDelegate(
      std::shared_ptr<scripthost::ModuleScriptHostFactoryDelegate> d) {
    scriptHostDelegate_ = std::move(d);
  }
  virtual void updateScriptHostDelegate(
      const std::function<void(std::shared_ptr<scripthost::ModuleScriptHostFactoryDelegate>&)>&
          update) {
    update(scriptHostDelegate_);
  }
  virtual std::shared_ptr<scripthost::ScriptHostFactory> scriptHostFactory() const {
    return scriptHostFactory_;
  }
  virtual void setScriptHostFactory(std::shared_ptr<scripthost::ScriptHostFactory> factory) {
    scriptHostFactory_ = std::move(factory);
  }
  virtual void updateScriptHostFactory(
      const std::function<void(std::shared_ptr<scripthost::ScriptHostFactory>&)>& update) {
    update(scriptHostFactory_);
  }

  bool applicationDidFinishLaunchingWithOptions(
      uikit::UIApplication& application,
      const std::optional<uikit::LaunchOptions>& options) override;
  bool applicationOpenURL(uikit::UIApplication& application, const foundation::URL& url,
                          const uikit::OpenURLOptions& options) override;
  bool applicationContinueUserActivity(uikit::UIApplication& application,
                                       const uikit::NSUserActivity& userActivity,
                                       uikit::RestorationHandler restorationHandler) override;

 protected:
  // The platform calls launch and the link routing make, one function each so a test can watch
  // their order and answers.
  virtual std::shared_ptr<scripthost::ModuleScriptHostFactoryDelegate> makeScriptHostDelegate();
  virtual std::shared_ptr<scripthost::ScriptHostFactory> makeScriptHostFactory(
      std::shared_ptr<scripthost::ModuleScriptHostFactoryDelegate> delegate);
  virtual std::shared_ptr<scripthost::GeneratedDependencyProvider> makeDependencyProvider();
  virtual std::shared_ptr<uikit::UIWindow> makeWindow(uikit::CGRect frame);
  virtual void configureBackendServices();
  virtual bool linkingHandlerOpenURL(uikit::UIApplication& application, const foundation::URL& url,
                                     const uikit::OpenURLOptions& options);
  virtual bool linkingHandlerContinueUserActivity(uikit::UIApplication& application,
                                                  const uikit::NSUserActivity& userActivity,
                                                  const uikit::RestorationHandler& handler);

 private:
  std::shared_ptr<uikit::UIWindow> window_;
  std::shared_ptr<scripthost::ModuleScriptHostFactoryDelegate> scriptHostDelegate_;
  std::shared_ptr<scripthost::ScriptHostFactory> scriptHostFactory_;
};

}  // namespace host
