// Application-event subscribers and the registry the application-delegate base class fans out to.
//
// A subscriber implements a callback by overriding it; the base answers std::nullopt, "not
// implemented", so a fan-out can tell the two apart. Subscribers are registered once before
// launch (see ensureFrameworkLoaded) and then called on the main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/class_registry.h"
#include "platform/uikit/ui_application.h"

namespace moduleframework {

class AppDelegateSubscriber : public runtime::Object {
 public:
  virtual std::optional<bool> applicationDidFinishLaunchingWithOptions(
      uikit::UIApplication& application, const std::optional<uikit::LaunchOptions>& options) {
    return std::nullopt;
  }
  virtual std::optional<bool> applicationOpenURL(uikit::UIApplication& application,
                                                 const foundation::URL& url,
                                                 const uikit::OpenURLOptions& options) {
    return std::nullopt;
  }
  // An implementing subscriber calls restorationHandler once, now or later.
  virtual std::optional<bool> applicationContinueUserActivity(
      uikit::UIApplication& application, const uikit::NSUserActivity& userActivity,
      uikit::RestorationHandler restorationHandler) {
    return std::nullopt;
  }
  virtual void applicationDidBecomeActive(uikit::UIApplication& application) {}
  virtual void applicationWillResignActive(uikit::UIApplication& application) {}
  virtual void applicationDidEnterBackground(uikit::UIApplication& application) {}
  virtual void applicationWillEnterForeground(uikit::UIApplication& application) {}
  virtual void applicationWillTerminate(uikit::UIApplication& application) {}
};

// A subscriber type as the catalog lists it.
struct SubscriberType {
  std::string className;
  std::function<std::shared_ptr<AppDelegateSubscriber>()> create;

  template <typename T>
  static SubscriberType of(std::string className) {
    return {std::move(className), [] { return std::make_shared<T>(); }};
  }
};

// A host-delegate handler type (an object the framework keeps for the script host's delegate).
struct HostDelegateHandlerType {
  std::string className;
  std::function<std::shared_ptr<runtime::Object>()> create;

  template <typename T>
  static HostDelegateHandlerType of(std::string className) {
    return {std::move(className), [] { return std::make_shared<T>(); }};
  }
};

// The registered subscribers, in registration order. Main thread.
class SubscriberRegistry {
 public:
  static SubscriberRegistry& shared();
  void registerSubscriber(std::shared_ptr<AppDelegateSubscriber> subscriber);
  const std::vector<std::shared_ptr<AppDelegateSubscriber>>& subscribers() const {
    return subscribers_;
  }
  void keepHandler(std::string name, std::shared_ptr<runtime::Object> handler);
  const std::vector<std::pair<std::string, std::shared_ptr<runtime::Object>>>& handlers() const {
    return handlers_;
  }
  void resetForTesting();

 private:
  std::vector<std::shared_ptr<AppDelegateSubscriber>> subscribers_;
  std::vector<std::pair<std::string, std::shared_ptr<runtime::Object>>> handlers_;
};

// The framework's load step, run once before launch: registers the framework's own subscriber,
// then one of each of the catalog's subscriber types in list order, then keeps the catalog's
// host-delegate handlers. Later calls do nothing.
void ensureFrameworkLoaded();
void resetFrameworkLoadForTesting();

}  // namespace moduleframework
