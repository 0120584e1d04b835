/*
 * Holds the process-wide subscriber registry and the one-time load step that fills it: the
 * framework's own subscriber first, then one object per catalog subscriber type, then the
 * catalog's host-delegate handlers. The test reset clears both the flag and the registry, so the
 * next load runs in full again.
 */
#include "platform/moduleframework/app_delegate_subscriber.h"

#include <mutex>

#include "platform/moduleframework/module_catalog.h"

namespace moduleframework {

namespace {

// The framework's own subscriber, registered first. It takes no links; it is where the
// framework follows the application's life.
class FrameworkLifecycleSubscriber : public AppDelegateSubscriber {};

bool& loaded() {
  static bool value = false;
  return value;
}

}  // namespace

SubscriberRegistry& SubscriberRegistry::shared() {
  // Allocated once and never destroyed, so references to it stay valid until the process exits.
  static SubscriberRegistry* registry = new SubscriberRegistry;
  return *registry;
}

void SubscriberRegistry::registerSubscriber(std::shared_ptr<AppDelegateSubscriber> subscriber) {
  if (subscriber) subscribers_.push_back(std::move(subscriber));
}

void SubscriberRegistry::keepHandler(std::string name, std::shared_ptr<runtime::Object> handler) {
  handlers_.emplace_back(std::move(name), std::move(handler));
}

void SubscriberRegistry::resetForTesting() {
  subscribers_.clear();
  handlers_.clear();
}

void ensureFrameworkLoaded() {
  if (loaded()) return;
  // Set before any registration, so a call made while subscribers or handlers are being created
  // returns at once instead of registering them twice.
  loaded() = true;
  auto& registry = SubscriberRegistry::shared();
  registry.registerSubscriber(std::make_shared<FrameworkLifecycleSubscriber>());
  auto catalog = findModuleCatalog();
  for (const auto& type : catalog->appEventSubscriberTypes()) {
    registry.registerSubscriber(type.create());
  }
  for (const auto& [name, type] : catalog->hostDelegateHandlers()) {
    registry.keepHandler(name, type.create());
  }
}

void resetFrameworkLoadForTesting() {
  loaded() = false;
  SubscriberRegistry::shared().resetForTesting();
}

}  // namespace moduleframework
