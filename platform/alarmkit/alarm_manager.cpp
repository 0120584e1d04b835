/*
 * Schedules, lists and removes alarms with no state kept in memory: each call reads the device
 * settings and opens the alarm store in the current device's folder afresh. Authorization and the
 * alarm limit come from device settings; a broken setting is reported through the device and
 * becomes a persistenceFailure error, or the unknown state for authorizationState. schedule checks
 * authorization, then the countdown, then the limit, and only then writes to the store. An alarm's
 * state is never stored: alarms works it out by comparing the current time with the alarm's
 * firesAt.
 */
#include "platform/alarmkit/alarm_manager.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/alarmkit/alarm_store.h"
#include "platform/device/device.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/text.h"

namespace alarmkit {
namespace {

using foundation::Error;
using foundation::ErrorOr;
using foundation::UUID;
using State = AlarmManager::AuthorizationState;

// Used when "maxAlarms" is not set, as countSetting's fallback.
constexpr long kDefaultMaxAlarms = 64;

Error alarmError(AlarmError code, std::string description) {
  return Error(kAlarmErrorDomain, code, std::move(description));
}

// The cause's description is kept, but the code becomes persistenceFailure whatever the cause's
// domain was.
Error settingsError(const Error& cause) {
  return alarmError(AlarmError::persistenceFailure, cause.localizedDescription());
}

struct NamedState {
  const char* name;
  State state;
};
// The three names "alarmAuthorization" may hold. kAnswers holds only two because an answer turns
// notDetermined into one of them.
constexpr NamedState kStates[] = {{"notDetermined", State::notDetermined},
                                  {"denied", State::denied},
                                  {"authorized", State::authorized}};
constexpr NamedState kAnswers[] = {{"authorized", State::authorized}, {"denied", State::denied}};

// A device setting that holds one of the `allowed` names. A broken one is reported (once) by
// every call that reads it, whichever call comes first.
template <size_t N>
ErrorOr<State> stateSetting(const char* key, const char* fallback, const NamedState (&allowed)[N]) {
  // The allowed names come from the same table that is matched below, so the setting's check and
  // the mapping back to a State cannot disagree.
  std::vector<std::string_view> names;
  for (const NamedState& each : allowed) names.push_back(each.name);
  auto setting = device::Device::current().oneOfSetting(key, fallback, names);
  if (!setting) {
    device::Device::reportBrokenSetting("AlarmKit", setting.error());
    return std::move(setting).error();
  }
  const std::string& name = *setting;
  for (const NamedState& each : allowed) {
    if (name == each.name) return each.state;
  }
  return State::unknown;  // oneOfSetting answered a name of `allowed`
}

ErrorOr<State> currentState() {
  return stateSetting("alarmAuthorization", "notDetermined", kStates);
}

// "maxAlarms": a whole number from 0 to 10^9; a broken setting fails the call that reads it.
ErrorOr<long> maxAlarms() {
  auto setting = device::Device::current().countSetting("maxAlarms", kDefaultMaxAlarms);
  if (!setting) device::Device::reportBrokenSetting("AlarmKit", setting.error());
  return setting;
}

// A new store for each call, at a path inside the directory of whatever device is current at that
// moment.
detail::AlarmStore currentStore() {
  return detail::AlarmStore(
      detail::AlarmStore::pathInDevice(device::Device::current().directory()));
}

Error notFound(const UUID& id) {
  return alarmError(AlarmError::alarmNotFound,
                    "No alarm with the identifier " + id.uuidString() + " is scheduled");
}

// The store answers whether a row was removed: a store error passes through unchanged, and false
// becomes alarmNotFound.
ErrorOr<void> removeAlarm(const UUID& id) {
  auto removed = currentStore().remove(id.uuidString());
  if (!removed) return std::move(removed).error();
  if (!*removed) return notFound(id);
  return {};
}

// Texts are kept as UTF-8, each lone surrogate (or byte that is not UTF-8) replaced by U+FFFD,
// so coding the attributes never fails on the caller's text.
nlohmann::ordered_json buttonJSON(const AlarmButton& button) {
  // The colour is parsed from its JSON text, so it nests as a JSON value rather than as a quoted
  // string.
  return {{"text", foundation::replacingUnpairedSurrogates(button.text.key)},
          {"textColor", nlohmann::ordered_json::parse(button.textColor.value().toJSON())},
          {"systemImageName", foundation::replacingUnpairedSurrogates(button.systemImageName)}};
}

}  // namespace

namespace detail {

// Builds {"presentation":{"alert":{title, stopButton[, secondaryButton]}}, "metadata",
// "tintColor"}, with keys kept in insertion order. "secondaryButton" appears only when the alert
// has one, and missing metadata is coded as null.
ErrorOr<std::string> codeAttributes(const AlarmPresentation& presentation,
                                    const std::optional<std::string>& codedMetadata,
                                    const ui::Color& tintColor) {
  using Json = nlohmann::ordered_json;
  const auto& alert = presentation.alert;
  Json alertJSON = {{"title", foundation::replacingUnpairedSurrogates(alert.title.key)},
                    {"stopButton", buttonJSON(alert.stopButton)}};
  if (alert.secondaryButton) alertJSON["secondaryButton"] = buttonJSON(*alert.secondaryButton);
  Json attributes = {{"presentation", {{"alert", alertJSON}}},
                     {"metadata", codedMetadata ? Json::parse(*codedMetadata) : Json()},
                     {"tintColor", Json::parse(tintColor.value().toJSON())}};
  return attributes.dump();
}

// When demangling fails (status not 0, or no buffer), the raw implementation name is answered. The
// buffer from __cxa_demangle is released with free.
std::string metadataTypeName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

ErrorOr<Alarm> schedule(const UUID& id, const CodedAlarm& alarm) {
  auto state = currentState();
  if (!state) return settingsError(state.error());
  if (*state != State::authorized) {
    return alarmError(AlarmError::notAuthorized, "The app is not authorized to schedule alarms");
  }
  double duration = alarm.countdownDuration;
  // Seconds since 1970. For example, now = 1000 and a countdown of 60 make firesAt 1060.
  double firesAt = foundation::Clock::now().timeIntervalSince1970() + duration;
  // Written as !(duration > 0) so that NaN fails as well as 0 and negatives. An infinite duration
  // makes firesAt infinite, which isfinite rejects.
  if (!(duration > 0) || !std::isfinite(firesAt)) {
    return alarmError(AlarmError::invalidConfiguration,
                      "The countdown of an alarm must be a finite positive number of seconds");
  }
  auto maximum = maxAlarms();
  if (!maximum) return settingsError(maximum.error());
  long limit = *maximum;
  auto inserted = currentStore().insert({id.uuidString(), alarm, firesAt}, limit);
  if (!inserted) return std::move(inserted).error();
  switch (*inserted) {
    case AlarmStore::Insertion::limitReached:
      return alarmError(
          AlarmError::maximumLimitReached,
          "The app already has its maximum of " + std::to_string(limit) + " alarms scheduled");
    case AlarmStore::Insertion::alreadyScheduled:
      return alarmError(
          AlarmError::alreadyScheduled,
          "An alarm with the identifier " + id.uuidString() + " is already scheduled");
    case AlarmStore::Insertion::inserted:
      break;
  }
  // A new alarm always starts in the countdown state.
  return Alarm{id, Alarm::State::countdown, duration};
}

}  // namespace detail

AlarmManager& AlarmManager::shared() {
  static AlarmManager manager;
  return manager;
}

State AlarmManager::authorizationState() const {
  auto state = currentState();
  // Nothing is guessed: a broken setting (reported) is a state this system does not know.
  if (!state) return State::unknown;
  return *state;
}

ErrorOr<State> AlarmManager::requestAuthorization() {
  auto state = currentState();
  if (!state) return settingsError(state.error());
  // A state that is already decided is answered without reading or writing anything. Only
  // notDetermined consults the answer setting, whose default is "authorized".
  if (*state != State::notDetermined) return *state;
  // The person is asked once; the answer becomes the state.
  auto answer = stateSetting("alarmAuthorizationAnswer", "authorized", kAnswers);
  if (!answer) return settingsError(answer.error());
  // The value written is a quoted JSON string.
  const char* name = *answer == State::authorized ? "\"authorized\"" : "\"denied\"";
  auto kept = device::Device::current().writeSetting("alarmAuthorization", name);
  if (!kept) return settingsError(kept.error());
  return *answer;
}

// cancel and stop behave the same: each removes the alarm, whether it is still counting down or
// already alerting.
ErrorOr<void> AlarmManager::cancel(const UUID& id) { return removeAlarm(id); }

ErrorOr<void> AlarmManager::stop(const UUID& id) { return removeAlarm(id); }

ErrorOr<std::vector<Alarm>> AlarmManager::alarms() const {
  auto stored = TRY(currentStore().all());
  // For example, firesAt 1060 reads as countdown at 1059.9 and as alerting from 1060 on.
  double now = foundation::Clock::now().timeIntervalSince1970();
  std::vector<Alarm> result;
  for (const auto& alarm : stored) {
    auto id = UUID::parse(alarm.id);
    if (!id) continue;  // not written by this service
    result.push_back({*id, now >= alarm.firesAt ? Alarm::State::alerting : Alarm::State::countdown,
                      alarm.alarm.countdownDuration});
  }
  return result;
}

// A store error and an alarm that is absent both answer nullopt.
std::optional<detail::StoredAlarm> storedAlarmForTesting(const UUID& id) {
  auto found = currentStore().find(id.uuidString());
  return found ? *found : std::nullopt;
}

}  // namespace alarmkit
