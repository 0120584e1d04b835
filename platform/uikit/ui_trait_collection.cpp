/*
 * Reads the contrast trait from the device's "highContrast" setting, and writes that setting when
 * Increase Contrast is switched.
 */
#include "platform/uikit/ui_trait_collection.h"


#include "platform/device/device.h"

namespace uikit {

UITraitCollection UITraitCollection::currentTraitCollection() {
  auto high = device::Device::current().boolSetting("highContrast", false);
  // A setting that cannot be read gives unspecified, not normal.
  if (!high) {
    device::Device::reportBrokenSetting("UIKit", high.error());
    return UITraitCollection(UIAccessibilityContrast::unspecified);
  }
  return UITraitCollection(*high ? UIAccessibilityContrast::high : UIAccessibilityContrast::normal);
}

foundation::ErrorOr<void> switchIncreaseContrast(bool on) {
  // TRY returns the error at once, so no notification is posted.
  TRY(device::Device::current().writeSetting("highContrast", on ? "true" : "false"));
  foundation::NSNotificationCenter::defaultCenter().postNotificationName(
      UIAccessibilityDarkerSystemColorsStatusDidChangeNotification, nullptr);
  return {};
}

}  // namespace uikit
