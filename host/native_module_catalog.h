// The app's module catalog: the modules the bundle can call (the published ones, then the app's
// own four), the application-event subscribers, the host-delegate handler and the code-signing
// entitlements. The framework finds it by class name. Stateless: every call builds a new list.
#pragma once

#include "platform/modules/module_catalog.h"

namespace host {

class NativeModuleCatalog : public modules::ModuleCatalog {
 public:
  std::vector<std::pair<modules::ModuleType, std::optional<std::string>>> moduleTypes()
      const override;
  std::vector<modules::SubscriberType> appEventSubscriberTypes() const override;
  std::vector<std::pair<std::string, modules::HostDelegateHandlerType>> hostDelegateHandlers()
      const override;
  modules::Entitlements codeSignEntitlements() const override;

  // The entitlements text the catalog holds.
  static const char* entitlementsText();
};

}  // namespace host
