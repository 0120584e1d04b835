// VxAccessibility: the native module that tells the script bundle whether the system's high
// contrast setting (Increase Contrast) is on, and sends "onHighContrastChanged" each time the
// system posts its change while the bundle listens.
//
// isSystemHighContrastEnabled runs on the script thread inside the bundle's call; the change
// notification arrives on the thread the system posts it on (the main thread) and the event is
// sent from there. The module keeps no mutable state and takes no locks.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/notification_center.h"
#include "platform/moduleframework/module.h"

namespace accessibility {

class VxAccessibilityModule : public moduleframework::Module {
 public:
  explicit VxAccessibilityModule(std::weak_ptr<moduleframework::AppContext> appContext);
  moduleframework::ModuleDefinition moduleDefinition() override;

  // Called by the notification centre: sends the setting as it is now, also when unchanged.
  void accessibilityContrastDidChange(const foundation::NSNotification& notification);

  const std::string HIGH_CONTRAST_CHANGED_EVENT;

 private:
  static bool isSystemHighContrastEnabled();
  void beginContrastObservation();
  void endContrastObservation();
};

}  // namespace accessibility
