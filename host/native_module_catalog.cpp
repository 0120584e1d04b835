/*
 * Supplies the host's module catalog: the module types the script bundle can reach, the
 * application-event subscriber types, one host-delegate handler and the code-signing entitlements.
 * The published framework modules come first and the app's own four are appended after them, so
 * positions stay stable. Every method builds its result anew on each call, and the class keeps no
 * state.
 */
#include "host/native_module_catalog.h"

#include "modules/accessibility/vx_accessibility_module.h"
#include "modules/alarms/vx_alarm_kit_module.h"
#include "modules/cloud-sync/vx_cloud_sync_module.h"
#include "modules/live-activity/live_activity_control_module.h"
#include "platform/moduleframework/published_modules.h"
#include "settings/build_settings.h"

namespace host {

namespace {
// A static registration under the framework's catalog class name, made when the program loads,
// lets the framework find and create this catalog by that name.
runtime::ClassRegistration<NativeModuleCatalog> registration(
    moduleframework::kModuleCatalogClassName);
}  // namespace

std::vector<std::pair<moduleframework::ModuleType, std::optional<std::string>>>
NativeModuleCatalog::moduleTypes() const {
  std::vector<std::pair<moduleframework::ModuleType, std::optional<std::string>>> types;
  // An empty name means the framework registers each module under the name its definition gives.
  for (auto& type : moduleframework::published::moduleTypes())
    types.emplace_back(std::move(type), std::nullopt);
  using moduleframework::ModuleType;
  // The app's own modules go after every published one, so adding one here never shifts the
  // published positions.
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

std::vector<moduleframework::SubscriberType> NativeModuleCatalog::appEventSubscriberTypes() const {
  return moduleframework::published::subscriberTypes();
}

std::vector<std::pair<std::string, moduleframework::HostDelegateHandlerType>>
NativeModuleCatalog::hostDelegateHandlers() const {
  // A single handler, keyed by the bundle-updates package name.
  return {{moduleframework::published::kBundleUpdatesPackageName,
           moduleframework::HostDelegateHandlerType::of<
               moduleframework::published::BundleUpdatesHostHandler>("BundleUpdatesHostHandler")}};
}

const char* NativeModuleCatalog::entitlementsText() {
  // Literal concatenation puts the build setting's app group inside one JSON object, with no
  // whitespace anywhere in the text.
  return "{\"appGroups\":[\"" KOURTLY_APP_GROUP_ID "\"]}";
}

moduleframework::Entitlements NativeModuleCatalog::codeSignEntitlements() const {
  // The text is decoded again on every call.
  return moduleframework::decodeEntitlements(entitlementsText());
}

}  // namespace host
