// The app's module catalog: the modules the bundle can call (the published ones, then the app's
// own four), the application-event subscribers, the host-delegate handler and the code-signing
// entitlements. The framework finds it by class name. Stateless: every call builds a new list.
#pragma once

#include "platform/moduleframework/module_catalog.h"

namespace host {

class NativeModuleCatalog : public moduleframework::ModuleCatalog {
 public:
  std::vector<std::pair<moduleframework::ModuleType, std::optional<std::string>>> moduleTypes()
      const override;
  std::vector<moduleframework::SubscriberType> appEventSubscriberTypes() const override;
  std::vector<std::pair<std::string, moduleframework::HostDelegateHandlerType>>
  hostDelegateHandlers() const override;
  moduleframework::Entitlements codeSignEntitlements() const override;

  // The entitlements text the catalog holds.
  static const char* entitlementsText();
};

}  // namespace host
