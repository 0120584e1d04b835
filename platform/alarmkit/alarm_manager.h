// AlarmKit: the system's alarm service, as the app sees it. The app asks for permission to
// schedule alarms, schedules countdown timers that raise a system alert when they run out, and
// cancels or stops them by identifier. Scheduled alarms live in the device's store and outlive
// the process; an alarm whose countdown has run out by the platform clock is alerting until it is
// stopped or cancelled.
//
// The device decides: "alarmAuthorization" (the current state), "alarmAuthorizationAnswer" (what
// the person answers when asked) and "maxAlarms". Every function is thread-safe and may block
// (the platform's awaited calls); call them from a task or a queue, not the main thread.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/activitykit/alert_configuration.h"
#include "platform/foundation/coding.h"
#include "platform/foundation/error_or.h"
#include "platform/foundation/hasher.h"
#include "platform/foundation/json_coding.h"
#include "platform/foundation/localized_string.h"
#include "platform/foundation/uuid.h"
#include "platform/ui/style.h"

namespace alarmkit {

// What the service throws, with the platform's error domain.
inline constexpr const char* kAlarmErrorDomain = "AlarmKit.AlarmManager.AlarmError";
enum class AlarmError {
  notAuthorized = 1,         // the person has not allowed the app's alarms
  maximumLimitReached = 2,   // the app has its maximum of alarms scheduled
  alarmNotFound = 3,         // no alarm of that identifier is scheduled
  alreadyScheduled = 4,      // an alarm of that identifier is scheduled already
  invalidConfiguration = 5,  // a countdown that is not a finite positive duration
  persistenceFailure = 6,    // the device's store or settings could not be read or written
};

// The requirements of an alarm's metadata: coding (foundation/coding.h), equality and hashing.
template <typename T>
concept AlarmMetadata = std::equality_comparable<T> &&
    requires(const T& value, foundation::Encoder& encoder, foundation::Decoder& decoder,
             foundation::Hasher& hasher) {
  { value.encode(encoder) } -> std::same_as<foundation::ErrorOr<void>>;
  { T::decode(decoder) } -> std::same_as<foundation::ErrorOr<T>>;
  value.hash(hasher);
};

// A button of the alarm's alert.
struct AlarmButton {
  foundation::LocalizedStringResource text;
  ui::Color textColor;
  std::string systemImageName;
};

// How the system shows an alarm. This device shows alarms by their alert only.
struct AlarmPresentation {
  struct Alert {
    foundation::LocalizedStringResource title;
    AlarmButton stopButton;
    std::optional<AlarmButton> secondaryButton;
  };
  Alert alert;
};

template <AlarmMetadata Metadata>
struct AlarmAttributes {
  AlarmPresentation presentation;
  std::optional<Metadata> metadata;
  ui::Color tintColor;
};

// What a scheduled alarm is: here the timer form, a countdown of `duration` seconds.
template <AlarmMetadata Metadata>
struct AlarmConfiguration {
  static AlarmConfiguration timer(double duration, AlarmAttributes<Metadata> attributes,
                                  activitykit::AlertConfiguration::AlertSound sound) {
    return AlarmConfiguration{duration, std::move(attributes), std::move(sound)};
  }
  double countdownDuration;
  AlarmAttributes<Metadata> attributes;
  activitykit::AlertConfiguration::AlertSound sound;
};

struct Alarm {
  enum class State { countdown, alerting };
  foundation::UUID id;
  State state;
  double countdownDuration;
};

namespace detail {
// The type-erased form of a configuration that the store keeps.
struct CodedAlarm {
  double countdownDuration = 0;
  std::string metadataType;
  std::string attributes;  // JSON text of the attributes
  std::string sound;
};
struct StoredAlarm {
  std::string id;  // upper-case text
  CodedAlarm alarm;
  double firesAt = 0;  // seconds since 1970
};
foundation::ErrorOr<std::string> codeAttributes(const AlarmPresentation& presentation,
                                                const std::optional<std::string>& codedMetadata,
                                                const ui::Color& tintColor);
std::string metadataTypeName(const std::type_info& type);
foundation::ErrorOr<Alarm> schedule(const foundation::UUID& id, const CodedAlarm& alarm);
}  // namespace detail

class AlarmManager {
 public:
  // `unknown`: a state the system cannot tell (the device's setting is broken).
  enum class AuthorizationState { notDetermined, denied, authorized, unknown };

  static AlarmManager& shared();

  // The state as it is now; a broken device setting is reported on standard error (once) and
  // reads as unknown.
  AuthorizationState authorizationState() const;
  // Asks the person when the state is not determined yet (the answer is kept), and answers the
  // state. Fails when the device's settings cannot be read or written.
  foundation::ErrorOr<AuthorizationState> requestAuthorization();

  // Schedules `configuration` under `id`. Fails unless the app is authorized, when the app has
  // its maximum of alarms, when `id` is scheduled already, for a countdown that is not a finite
  // positive duration, or when the store cannot be written.
  template <AlarmMetadata Metadata>
  foundation::ErrorOr<Alarm> schedule(const foundation::UUID& id,
                                      const AlarmConfiguration<Metadata>& configuration) {
    const auto& attributes = configuration.attributes;
    std::optional<std::string> codedMetadata;
    if (attributes.metadata)
      codedMetadata = TRY(foundation::JSONEncoder().encode(*attributes.metadata));
    detail::CodedAlarm coded{
        configuration.countdownDuration, detail::metadataTypeName(typeid(Metadata)),
        TRY(detail::codeAttributes(attributes.presentation, codedMetadata, attributes.tintColor)),
        configuration.sound.name()};
    return detail::schedule(id, coded);
  }

  // Removes the alarm, counting down or alerting; fails when no alarm of `id` is scheduled.
  foundation::ErrorOr<void> cancel(const foundation::UUID& id);
  // Ends the alarm (an alerting one falls silent; one still counting down will not alert); fails
  // when no alarm of `id` is scheduled.
  foundation::ErrorOr<void> stop(const foundation::UUID& id);

  // The app's scheduled alarms in the order they were scheduled, with their state by the clock.
  foundation::ErrorOr<std::vector<Alarm>> alarms() const;

 private:
  AlarmManager() = default;
};

// What the store keeps of a scheduled alarm, read back by tests; none when it is not scheduled.
std::optional<detail::StoredAlarm> storedAlarmForTesting(const foundation::UUID& id);

}  // namespace alarmkit
