#include "host/native_module_catalog.h"

#include "modules/accessibility/vx_accessibility_module.h"
#include "modules/alarms/vx_alarm_kit_module.h"
#include "modules/cloud-sync/vx_cloud_sync_module.h"
#include "modules/live-activity/live_activity_control_module.h"
#include "platform/modules/published_modules.h"

#ifndef KOURTLY_APP_GROUP_ID
#error "KOURTLY_APP_GROUP_ID (the app-group identifier) is a build setting"
#endif

namespace host {

namespace {
runtime::ClassRegistration<NativeModuleCatalog> registration(modules::kModuleCatalogClassName);
}  // namespace

std::vector<std::pair<modules::ModuleType, std::optional<std::string>>>
NativeModuleCatalog::moduleTypes() const {
  std::vector<std::pair<modules::ModuleType, std::optional<std::string>>> types;
  for (auto& type : modules::published::moduleTypes())
    types.emplace_back(std::move(type), std::nullopt);
  using modules::ModuleType;
  types.emplace_back(
      ModuleType::of<live_activity::LiveActivityControlModule>("LiveActivityControlModule"),
      std::nullopt);
  types.emplace_back(ModuleType::of<accessibility::VxAccessibilityModule>("VxAccessibilityModule"),
                     std::nullopt);
  types.emplace_back(ModuleType::of<alarms::VxAlarmKitModule>("VxAlarmKitModule"), std::nullopt);
  types.emplace_back(ModuleType::of<cloud_sync::VxCloudSyncModule>("VxCloudSyncModule"),
                     std::nullopt);
  return types;
}

std::vector<modules::SubscriberType> NativeModuleCatalog::appEventSubscriberTypes() const {
  return modules::published::subscriberTypes();
}

std::vector<std::pair<std::string, modules::HostDelegateHandlerType>>
NativeModuleCatalog::hostDelegateHandlers() const {
  return {{modules::published::kBundleUpdatesPackageName,
           modules::HostDelegateHandlerType::of<modules::published::BundleUpdatesHostHandler>(
               "BundleUpdatesHostHandler")}};
}

const char* NativeModuleCatalog::entitlementsText() {
  return "{\"appGroups\":[\"" KOURTLY_APP_GROUP_ID "\"]}";
}

modules::Entitlements NativeModuleCatalog::codeSignEntitlements() const {
  return modules::decodeEntitlements(entitlementsText());
}

}  // namespace host
