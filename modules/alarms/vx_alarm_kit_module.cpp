/*
 * Exposes the system alarm service to scripts as five promise functions registered in
 * moduleDefinition. Two report or request alarm permission, one schedules a countdown timer, and
 * two end an alarm by identifier through a shared helper. Each function checks the OS version
 * first and answers its fallback below 26. The helpers read loosely typed arguments, treating a
 * value of the wrong kind as absent, and turn each service failure into a fallback answer plus one
 * prefixed log line. Every path resolves the promise rather than rejecting it, and nothing is kept
 * between calls.
 */
#include "modules/alarms/vx_alarm_kit_module.h"

#include <optional>

#include "platform/activitykit/alert_configuration.h"
#include "platform/foundation/process_info.h"
#include "platform/foundation/uuid.h"

namespace alarms {

using alarmkit::AlarmAttributes;
using alarmkit::AlarmButton;
using alarmkit::AlarmConfiguration;
using alarmkit::AlarmManager;
using alarmkit::AlarmPresentation;
using foundation::LocalizedStringResource;
using foundation::UUID;
using moduleframework::Arguments;
using moduleframework::Promise;
using moduleframework::Value;

namespace {

bool alarmsSupported() {
  // True on OS version 26.0.0 or later. Because every function checks this first, even malformed
  // arguments below that version answer the fallback with no log line.
  return foundation::ProcessInfo::processInfo().isOperatingSystemAtLeast({26, 0, 0});
}

void log(const std::string& line) { moduleframework::writeLogLine("VxAlarmKit: " + line); }

// A member of the options when it has the kind asked for; another kind counts as absent.
const double* numberOption(const moduleframework::ValueMap& options, std::string_view key) {
  auto it = options.find(key);
  // A member that is present but of another kind gives nullptr through ifNumber, so a text "60" or
  // a boolean is reported as missing rather than invalid.
  return it == options.end() ? nullptr : it->second.ifNumber();
}
// A text member; another kind counts as absent. (The alarm service keeps each lone surrogate
// as U+FFFD.)
std::string textOption(const moduleframework::ValueMap& options, std::string_view key,
                       std::string fallback) {
  auto it = options.find(key);
  const std::string* text = it == options.end() ? nullptr : it->second.ifString();
  // Missing and non-text members both take the fallback; a title of 3, for example, becomes
  // "Timer".
  return text ? *text : fallback;
}

// The fixed presentation of a timer: an alert with the title and a white stop button, tinted
// blue, with the system's default sound and no metadata.
AlarmConfiguration<EmptyAlarmMetadata> timerConfiguration(double duration, const std::string& title,
                                                          const std::string& stopText) {
  AlarmButton stopButton{LocalizedStringResource(stopText), ui::Color::white(),
                         "checkmark.circle.fill"};
  AlarmPresentation::Alert alert{LocalizedStringResource(title), stopButton, std::nullopt};
  AlarmAttributes<EmptyAlarmMetadata> attributes{AlarmPresentation{alert}, std::nullopt,
                                                 ui::Color::blue()};
  return AlarmConfiguration<EmptyAlarmMetadata>::timer(
      duration, std::move(attributes), activitykit::AlertConfiguration::AlertSound::defaultSound());
}

void requestAuthorization(const Arguments&, Promise promise) {
  if (!alarmsSupported()) return promise.resolve("unavailable");
  auto state = AlarmManager::shared().requestAuthorization();
  if (!state) {
    log("Error requesting authorization: " + state.error().localizedDescription());
    return promise.resolve("error");
  }
  promise.resolve(authorizationStateName(*state));
}

void getAuthorizationState(const Arguments&, Promise promise) {
  if (!alarmsSupported()) return promise.resolve("unavailable");
  promise.resolve(authorizationStateName(AlarmManager::shared().authorizationState()));
}

void scheduleTimer(const Arguments& arguments, Promise promise) {
  if (!alarmsSupported()) return promise.resolve(nullptr);
  const moduleframework::ValueMap& options = arguments.params();
  const double* duration = numberOption(options, "durationSeconds");
  if (!duration) {
    log("Missing durationSeconds parameter");
    return promise.resolve(nullptr);
  }
  // The comparison is negated so that NaN, for which *duration > 0 is false, is refused along with
  // zero and negatives. Infinity passes here and is left for the service to refuse.
  if (!(*duration > 0)) {
    log("durationSeconds must be positive");
    return promise.resolve(nullptr);
  }
  std::string title = textOption(options, "title", "Timer");
  std::string stopText = textOption(options, "stopButtonText", "Stop");
  std::optional<UUID> requested;
  // A malformed or non-text alarmId is not an error: requested stays empty and the timer is
  // scheduled under UUID() instead.
  if (auto it = options.find("alarmId"); it != options.end() && it->second.ifString()) {
    requested = UUID::parse(*it->second.ifString());
  }
  UUID id = requested.value_or(UUID());

  auto scheduled =
      AlarmManager::shared().schedule(id, timerConfiguration(*duration, title, stopText));
  if (!scheduled) {
    log("Error scheduling timer: " + scheduled.error().localizedDescription());
    return promise.resolve(nullptr);
  }
  // The answer is the service's identifier in uuidString form, so a lower-case alarmId comes back
  // upper case.
  std::string scheduledId = scheduled->id.uuidString();
  log("Scheduled timer with ID: " + scheduledId);
  promise.resolve(scheduledId);
}

// cancelAlarm and stopAlarm: the same steps with their own operation and texts.
void endAlarm(const Arguments& arguments, Promise promise,
              foundation::ErrorOr<void> (AlarmManager::*operation)(const UUID&),
              const char* failure, const char* success) {
  if (!alarmsSupported()) return promise.resolve(false);
  // Only a text argument is parsed; any other kind is handled like unparseable text, logging
  // "Invalid alarm ID" and answering false.
  const std::string* text = arguments[0].ifString();
  std::optional<UUID> id = text ? UUID::parse(*text) : std::nullopt;
  if (!id) {
    log("Invalid alarm ID");
    return promise.resolve(false);
  }
  // Calls the AlarmManager member chosen by the caller, cancel or stop, on the shared instance.
  auto ended = (AlarmManager::shared().*operation)(*id);
  if (!ended) {
    log(failure + ended.error().localizedDescription());
    return promise.resolve(false);
  }
  // Logs the identifier exactly as the script passed it, not its canonical form.
  log(success + *text);
  promise.resolve(true);
}

}  // namespace

foundation::ErrorOr<void> EmptyAlarmMetadata::encode(foundation::Encoder& encoder) const {
  // Nothing is written into the container, so JSON coding yields "{}".
  encoder.keyedContainer();  // an empty keyed object
  return {};
}

foundation::ErrorOr<EmptyAlarmMetadata> EmptyAlarmMetadata::decode(foundation::Decoder&) {
  // Ignores the decoder, so any input, even an object with members, decodes to the one empty
  // value.
  return EmptyAlarmMetadata{};
}

uint64_t EmptyAlarmMetadata::hashValue() const {
  foundation::Hasher hasher;
  // hash feeds nothing in, so every instance hashes alike, which matches the defaulted == under
  // which all instances are equal.
  hash(hasher);
  return hasher.finalize();
}

std::string authorizationStateName(AlarmManager::AuthorizationState state) {
  // The unknown case and any value outside the enum fall through to the final return; a state cast
  // from 7, for example, gives "unknown".
  switch (state) {
    case AlarmManager::AuthorizationState::notDetermined:
      return "notDetermined";
    case AlarmManager::AuthorizationState::denied:
      return "denied";
    case AlarmManager::AuthorizationState::authorized:
      return "authorized";
    case AlarmManager::AuthorizationState::unknown:
      break;
  }
  return "unknown";
}

moduleframework::ModuleDefinition VxAlarmKitModule::moduleDefinition() {
  // promiseFunction entries are the queue kind and asyncPromiseFunction entries the async kind, as
  // the test checks. Each lambda binds endAlarm to its own AlarmManager member and log texts.
  return moduleframework::ModuleDefinition("VxAlarmKit")
      .asyncPromiseFunction("requestAuthorization", requestAuthorization)
      .promiseFunction("getAuthorizationState", getAuthorizationState)
      .asyncPromiseFunction("scheduleTimer", scheduleTimer)
      .promiseFunction("cancelAlarm",
                       [](const Arguments& arguments, Promise promise) {
                         endAlarm(arguments, std::move(promise), &AlarmManager::cancel,
                                  "Error cancelling alarm: ", "Cancelled alarm with ID: ");
                       })
      .asyncPromiseFunction("stopAlarm", [](const Arguments& arguments, Promise promise) {
        endAlarm(arguments, std::move(promise), &AlarmManager::stop,
                 "Error stopping alarm: ", "Stopped alarm with ID: ");
      });
}

}  // namespace alarms
