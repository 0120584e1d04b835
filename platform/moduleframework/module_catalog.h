// The module catalog: the app's generated list of module types, application-event subscriber
// types, host-delegate handlers and code-signing entitlements, found by class name.
//
// The base class answers empty lists and empty entitlements. Catalog objects hold no state, so
// every call builds a new list; they may be read from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/moduleframework/app_context.h"
#include "platform/moduleframework/app_delegate_subscriber.h"
#include "platform/moduleframework/module.h"
#include "platform/runtime/class_registry.h"

namespace moduleframework {

class ModuleCatalog : public runtime::Object {
 public:
  virtual std::vector<std::pair<ModuleType, std::optional<std::string>>> moduleTypes() const {
    return {};
  }
  virtual std::vector<SubscriberType> appEventSubscriberTypes() const { return {}; }
  virtual std::vector<std::pair<std::string, HostDelegateHandlerType>> hostDelegateHandlers()
      const {
    return {};
  }
  virtual Entitlements codeSignEntitlements() const { return {}; }
};

// The fixed class name under which the framework looks the app's catalog up.
inline constexpr const char* kModuleCatalogClassName = "NativeModuleCatalog";

// Finds the catalog: the class name qualified by `mainBundleName` ("Kourtly.NativeModuleCatalog"),
// the bare name, then qualified by each framework bundle name; an object is accepted only if it
// derives from ModuleCatalog. Falls back to the base class.
std::shared_ptr<ModuleCatalog> findModuleCatalog(
    const runtime::ClassRegistry& registry, const std::optional<std::string>& mainBundleName,
    const std::vector<std::string>& frameworkBundleNames);
// The same for this process: the main bundle's CFBundleName and the loaded framework bundles.
std::shared_ptr<ModuleCatalog> findModuleCatalog();

// Names of the framework bundles loaded in this process (none in this app; tests may set some).
std::vector<std::string> loadedFrameworkBundleNames();
void setLoadedFrameworkBundleNamesForTesting(std::vector<std::string> names);

}  // namespace moduleframework
