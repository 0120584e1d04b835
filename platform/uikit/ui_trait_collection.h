// The trait collection: the traits of the system's interface environment that views and modules
// read, here the accessibility contrast (Increase Contrast in the device's settings), and the
// accessibility notification posted when that setting changes.
//
// Trait collections are plain values; the current one is read afresh from the device on each
// call, on any thread. The setting change runs on the main thread, where the system posts its
// notification.
#pragma once

#include "platform/foundation/error_or.h"
#include "platform/foundation/notification_center.h"

namespace uikit {

enum class UIAccessibilityContrast { unspecified = -1, normal = 0, high = 1 };

// Posted on the default notification centre, with no sender, when Increase Contrast is switched.
inline const foundation::NSNotificationName
    UIAccessibilityDarkerSystemColorsStatusDidChangeNotification =
        "UIAccessibilityDarkerSystemColorsStatusDidChangeNotification";

class UITraitCollection {
 public:
  explicit UITraitCollection(UIAccessibilityContrast contrast) : contrast_(contrast) {}

  // The traits current on the calling thread: high contrast when the device's "highContrast" is
  // true, normal when false (the default); a broken setting is reported on standard error and
  // leaves the contrast unspecified.
  static UITraitCollection currentTraitCollection();

  UIAccessibilityContrast accessibilityContrast() const { return contrast_; }

 private:
  UIAccessibilityContrast contrast_;
};

// What the device's Settings do when the person switches Increase Contrast: the setting is kept in
// the device ("highContrast") and the darker-system-colours notification is posted on the calling
// thread. When the setting cannot be kept, nothing is posted.
foundation::ErrorOr<void> switchIncreaseContrast(bool on);

}  // namespace uikit
