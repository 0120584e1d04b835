/*
 * Implements the high-contrast module. Its definition exposes one synchronous query and one event,
 * and its start and stop hooks add and remove this module as an observer of the system's
 * contrast-change notification. Each notification is turned into an event that carries the
 * contrast setting read at that moment.
 */
#include "modules/accessibility/vx_accessibility_module.h"

#include "platform/uikit/ui_trait_collection.h"

namespace accessibility {

using uikit::UIAccessibilityDarkerSystemColorsStatusDidChangeNotification;

// The event name is held in a field so the definition and sendEvent use the same string.
VxAccessibilityModule::VxAccessibilityModule(std::weak_ptr<moduleframework::AppContext> appContext)
    : Module(std::move(appContext)), HIGH_CONTRAST_CHANGED_EVENT("onHighContrastChanged") {}

moduleframework::ModuleDefinition VxAccessibilityModule::moduleDefinition() {
  // The hooks reach the module through a weak handle: the definition does not keep it alive.
  auto self = weakHandle(this);
  return moduleframework::ModuleDefinition("VxAccessibility")
      .events({HIGH_CONTRAST_CHANGED_EVENT})
      .function("isSystemHighContrastEnabled", [] { return isSystemHighContrastEnabled(); })
      .onStartObserving(
          self.bind([](VxAccessibilityModule& module) { module.beginContrastObservation(); }))
      .onStopObserving(
          self.bind([](VxAccessibilityModule& module) { module.endContrastObservation(); }));
}

bool VxAccessibilityModule::isSystemHighContrastEnabled() {
  // Only high counts; normal and unspecified both read as false.
  return uikit::UITraitCollection::currentTraitCollection().accessibilityContrast() ==
         uikit::UIAccessibilityContrast::high;
}

void VxAccessibilityModule::beginContrastObservation() {
  // The centre keeps the module weakly: one that is gone is no longer called.
  foundation::NSNotificationCenter::defaultCenter().addObserver(
      weakHandle(this).lock(), &VxAccessibilityModule::accessibilityContrastDidChange,
      UIAccessibilityDarkerSystemColorsStatusDidChangeNotification, nullptr);
}

void VxAccessibilityModule::endContrastObservation() {
  // Removal uses the raw pointer and only this notification name, so starting again later adds a
  // fresh observation.
  foundation::NSNotificationCenter::defaultCenter().removeObserver(
      this, UIAccessibilityDarkerSystemColorsStatusDidChangeNotification, nullptr);
}

void VxAccessibilityModule::accessibilityContrastDidChange(const foundation::NSNotification&) {
  // The value is read again from the current traits rather than from the notification, so a
  // posting that changes nothing still sends the current value.
  sendEvent(HIGH_CONTRAST_CHANGED_EVENT,
            moduleframework::ValueMap{{"isHighContrastEnabled", isSystemHighContrastEnabled()}});
}

}  // namespace accessibility
