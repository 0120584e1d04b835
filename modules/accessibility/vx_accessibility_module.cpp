#include "modules/accessibility/vx_accessibility_module.h"

#include "platform/uikit/ui_trait_collection.h"

namespace accessibility {

using uikit::UIAccessibilityDarkerSystemColorsStatusDidChangeNotification;

VxAccessibilityModule::VxAccessibilityModule(std::weak_ptr<modules::AppContext> appContext)
    : Module(std::move(appContext)), HIGH_CONTRAST_CHANGED_EVENT("onHighContrastChanged") {}

modules::ModuleDefinition VxAccessibilityModule::moduleDefinition() {
  // The hooks reach the module through a weak link: the definition does not keep it alive.
  std::weak_ptr<VxAccessibilityModule> weak = weak_from_this();
  return modules::ModuleDefinition("VxAccessibility")
      .events({HIGH_CONTRAST_CHANGED_EVENT})
      .function("isSystemHighContrastEnabled", [] { return isSystemHighContrastEnabled(); })
      .onStartObserving([weak] {
        if (auto self = weak.lock()) self->beginContrastObservation();
      })
      .onStopObserving([weak] {
        if (auto self = weak.lock()) self->endContrastObservation();
      });
}

bool VxAccessibilityModule::isSystemHighContrastEnabled() {
  return uikit::UITraitCollection::currentTraitCollection().accessibilityContrast() ==
         uikit::UIAccessibilityContrast::high;
}

void VxAccessibilityModule::beginContrastObservation() {
  foundation::NSNotificationCenter::defaultCenter().addObserver(
      weak_from_this(), &VxAccessibilityModule::accessibilityContrastDidChange,
      UIAccessibilityDarkerSystemColorsStatusDidChangeNotification, nullptr);
}

void VxAccessibilityModule::endContrastObservation() {
  foundation::NSNotificationCenter::defaultCenter().removeObserver(
      this, UIAccessibilityDarkerSystemColorsStatusDidChangeNotification, nullptr);
}

void VxAccessibilityModule::accessibilityContrastDidChange(const foundation::NSNotification&) {
  sendEvent(HIGH_CONTRAST_CHANGED_EVENT,
            modules::ValueMap{{"isHighContrastEnabled", isSystemHighContrastEnabled()}});
}

}  // namespace accessibility
