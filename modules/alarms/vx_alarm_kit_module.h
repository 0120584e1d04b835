// VxAlarmKit: the native module through which the script bundle uses the system's alarms: it
// asks for and reads the permission to schedule them, schedules countdown timers that raise a
// system alert, and cancels or stops an alarm by its identifier. Below iOS 26 every function
// answers its fallback. No promise is ever rejected: a failure is a fallback answer and, where
// it says so, one "VxAlarmKit: " line on standard output.
//
// getAuthorizationState and cancelAlarm run on the framework's shared serial queue; the other
// three run as tasks on the shared worker pool, at the same time as each other. The module keeps
// no state: scheduled alarms belong to the system's alarm service.
#pragma once

#include <cstdint>
#include <string>

#include "platform/alarmkit/alarm_manager.h"
#include "platform/foundation/coding.h"
#include "platform/foundation/hasher.h"
#include "platform/moduleframework/module.h"

namespace alarms {

// The metadata of the module's alarms: none. Codes as an empty keyed object.
struct EmptyAlarmMetadata {
  foundation::ErrorOr<void> encode(foundation::Encoder& encoder) const;
  static foundation::ErrorOr<EmptyAlarmMetadata> decode(foundation::Decoder& decoder);
  bool operator==(const EmptyAlarmMetadata&) const = default;
  void hash(foundation::Hasher& hasher) const {}
  uint64_t hashValue() const;
};

class VxAlarmKitModule : public moduleframework::Module {
 public:
  using Module::Module;
  moduleframework::ModuleDefinition moduleDefinition() override;
};

// "notDetermined", "denied", "authorized", or "unknown" for any other state.
std::string authorizationStateName(alarmkit::AlarmManager::AuthorizationState state);

}  // namespace alarms
