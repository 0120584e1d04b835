/*
 * Carries out the type-erased request, list, update and end calls: each one checks the device
 * settings it needs and then works on an ActivityStore opened on the current device folder. Every
 * store it opens first calls drawWhatIsBehind. Content-state decoders registered per attributes
 * type sit in a map that is never destroyed and is guarded by a mutex. When a request is refused
 * for reaching the maximum, the code ends the running activities of every registered type whose
 * content does not decode and tries once more. List, update and end failures are only reported as
 * diagnostics, while refusals of a request come back as errors in the authorization domain.
 */
#include "platform/activitykit/activity_service.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "platform/activitykit/activity_drawings.h"
#include "platform/activitykit/activity_store.h"
#include "platform/device/device.h"
#include "platform/foundation/diagnostics.h"

namespace activitykit::detail {
namespace {

using foundation::Error;
using foundation::ErrorOr;

// Passed to countSetting as the value used when the device has no maxLiveActivities setting.
constexpr long kDefaultMaxActivities = 5;

// Callers and tests compare the code against static_cast<int> of the ActivityAuthorizationError
// value, under kActivityAuthorizationErrorDomain.
Error authorizationError(ActivityAuthorizationError code, std::string description) {
  return Error(kActivityAuthorizationErrorDomain, code, std::move(description));
}

// "maxLiveActivities": a whole number from 0 to 1000000000; a broken setting is the error of the
// request that reads it.
ErrorOr<long> maxActivities() {
  return device::Device::current().countSetting("maxLiveActivities", kDefaultMaxActivities);
}

// The store of the current device. Its first use in a process draws what is behind.
ActivityStore currentStore() {
  drawWhatIsBehind();
  return ActivityStore(ActivityStore::pathInDevice(device::Device::current().directory()));
}

// Allocated and never deleted, so a registration or lookup that runs while static objects are
// destroyed at exit still finds the mutex.
std::mutex& decoderMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
// Maps each attributes type name to its decoder. Only the types registered here are checked by
// endEveryUndecodable.
std::map<std::string, bool (*)(const std::string&)>& decoders() {
  static auto* known = new std::map<std::string, bool (*)(const std::string&)>;
  return *known;
}

// Ends the running activities of every known type whose content does not decode; true when it
// ended one.
bool endEveryUndecodable() {
  // The map is copied under the lock so that decoders and store calls run without holding
  // decoderMutex. A registration made during the loop has no effect on this pass.
  std::map<std::string, bool (*)(const std::string&)> known;
  {
    std::lock_guard lock(decoderMutex());
    known = decoders();
  }
  bool endedAny = false;
  for (const auto& [type, decodes] : known) {
    auto running = currentStore().running(type);
    // If the store fails for one type, that type is skipped without a report and the other types
    // are still checked.
    if (!running) continue;
    for (const auto& activity : *running) {
      if (decodes(activity.content)) continue;
      auto ended = currentStore().remove(activity.id);
      // Reports and counts only removals made by this call. An activity already ended elsewhere
      // gives false, which keeps the report to one line per ended activity.
      if (ended && *ended) {
        reportDiagnostic("ended live activity " + activity.id + " of " + type +
                         ": its content does not decode with this build");
        endedAny = true;
      }
    }
  }
  return endedAny;
}

}  // namespace

void reportDiagnostic(const std::string& line) {
  foundation::reportDiagnostic("ActivityKit", line);
}

bool activitiesEnabled() {
  // The default is true, so a device with no setting allows activities.
  auto enabled = device::Device::current().boolSetting("liveActivitiesEnabled", true);
  if (!enabled) {
    // Nothing is guessed: a broken setting allows no activity.
    device::Device::reportBrokenSetting("ActivityKit", enabled.error());
    return false;
  }
  return *enabled;
}

ErrorOr<std::string> requestActivity(const std::string& attributesType,
                                     const std::string& codedAttributes,
                                     const CodedContent& content, bool wantsPushToken) {
  // The checks run in this order, so a disabled switch is reported as denied even when a push
  // token was also asked for.
  if (!activitiesEnabled()) {
    return authorizationError(ActivityAuthorizationError::denied,
                              "Live activities are turned off for this app in Settings");
  }
  if (wantsPushToken) {
    return authorizationError(ActivityAuthorizationError::unsupported,
                              "Push updates of live activities are not available on this device");
  }
  // A broken maximum fails every request that reads it with persistenceFailure, carrying the
  // setting's own description, which names the key.
  auto maximum = maxActivities();
  if (!maximum) {
    device::Device::reportBrokenSetting("ActivityKit", maximum.error());
    return authorizationError(ActivityAuthorizationError::persistenceFailure,
                              maximum.error().localizedDescription());
  }
  long limit = *maximum;
  auto added = currentStore().insert(attributesType, codedAttributes, content, limit);
  // The request is retried once, and only when the store answered "full" and the cleanup ended at
  // least one activity. For example, with a maximum of 1 and one undecodable activity, the first
  // insert gives nullopt, the cleanup removes that activity, and the second insert returns the new
  // identifier. A store error on the first insert skips the cleanup.
  if (added && !*added && endEveryUndecodable()) {
    added = currentStore().insert(attributesType, codedAttributes, content, limit);
  }
  if (!added) {
    return authorizationError(ActivityAuthorizationError::persistenceFailure,
                              added.error().localizedDescription());
  }
  // A present but empty optional means the store counted limit or more running activities of every
  // type.
  if (!*added) {
    return authorizationError(
        ActivityAuthorizationError::targetMaximumExceeded,
        "The app already runs its maximum of " + std::to_string(limit) + " live activities");
  }
  // The drawing is scheduled before the identifier is moved out of the result.
  scheduleDrawing(**added);
  return std::move(**added);
}

std::vector<StoredActivity> runningActivities(const std::string& attributesType) {
  auto running = currentStore().running(attributesType);
  if (!running) {
    reportDiagnostic(running.error().debugDescription());
    return {};
  }
  return std::move(*running);
}

void updateActivity(const std::string& id, const CodedContent& content) {
  // False means the activity has ended: nothing is drawn and nothing is reported, so updating an
  // ended activity is silent.
  auto updated = currentStore().update(id, content);
  if (!updated) return reportDiagnostic(updated.error().debugDescription());
  if (*updated) scheduleDrawing(id);
}

void endActivity(const std::string& id) {
  auto ended = currentStore().remove(id);
  // Ending an activity that is no longer running gives false and is not reported.
  if (!ended) reportDiagnostic(ended.error().debugDescription());
}

void endUndecodable(const StoredActivity& activity, const foundation::Error& error) {
  auto ended = currentStore().remove(activity.id);
  if (!ended) return reportDiagnostic(ended.error().debugDescription());
  if (!*ended) return;  // another thread ended it first and reported it
  reportDiagnostic("ended live activity " + activity.id + " of " + activity.attributesType +
                   ": its content does not decode with this build: " + error.debugDescription());
}

void registerContentState(const std::string& attributesType,
                          bool (*decodes)(const std::string& codedState)) {
  std::lock_guard lock(decoderMutex());
  // A second registration of the same type replaces the earlier decoder.
  decoders()[attributesType] = decodes;
}

// Only writes a diagnostic; the stored content is left as it was.
void reportUnencodable(const std::string& id, const foundation::Error& error) {
  reportDiagnostic("live activity " + id + " keeps its content: the new content does not encode: " +
                   error.debugDescription());
}

}  // namespace activitykit::detail
