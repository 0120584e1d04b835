#include "platform/activitykit/activity_service.h"

#include <cxxabi.h>
#include <stdio.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "platform/activitykit/activity_store.h"
#include "platform/activitykit/drawing_service.h"
#include "platform/device/device.h"

namespace activitykit::detail {
namespace {

using foundation::Error;
using foundation::ErrorOr;

constexpr long kDefaultMaxActivities = 5;

Error authorizationError(ActivityAuthorizationError code, std::string description) {
  return Error(kActivityAuthorizationErrorDomain, static_cast<int>(code), std::move(description));
}

// "maxLiveActivities": a whole number of at least 0; a broken setting is reported and the
// platform's default used.
long maxActivities() {
  auto setting =
      device::Device::current().numberSetting("maxLiveActivities", kDefaultMaxActivities);
  if (!setting) {
    reportDiagnostic(setting.error().debugDescription());
    return kDefaultMaxActivities;
  }
  double value = *setting;
  if (!(value >= 0) || value != std::floor(value) || value > 1e9) {
    reportDiagnostic("device setting \"maxLiveActivities\" must be a whole number of at least 0");
    return kDefaultMaxActivities;
  }
  return static_cast<long>(value);
}

ActivityStore currentStore() {
  return ActivityStore(ActivityStore::pathInDevice(device::Device::current().directory()));
}

}  // namespace

void reportDiagnostic(const std::string& line) {
  std::string text = "ActivityKit: " + line + "\n";
  flockfile(stderr);
  fwrite(text.data(), 1, text.size(), stderr);
  fflush(stderr);
  funlockfile(stderr);
}

std::string attributesTypeName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

bool activitiesEnabled() {
  auto enabled = device::Device::current().boolSetting("liveActivitiesEnabled", true);
  if (!enabled) {
    reportDiagnostic(enabled.error().debugDescription());
    return true;
  }
  return *enabled;
}

ErrorOr<std::string> requestActivity(const std::string& attributesType,
                                     const std::string& codedAttributes,
                                     const CodedContent& content, bool wantsPushToken) {
  if (!activitiesEnabled()) {
    return authorizationError(ActivityAuthorizationError::denied,
                              "Live activities are turned off for this app in Settings");
  }
  if (wantsPushToken) {
    return authorizationError(ActivityAuthorizationError::unsupported,
                              "Push updates of live activities are not available on this device");
  }
  long limit = maxActivities();
  auto added = currentStore().insert(attributesType, codedAttributes, content, limit);
  if (!added) {
    return authorizationError(ActivityAuthorizationError::persistenceFailure,
                              added.error().localizedDescription());
  }
  if (!*added) {
    return authorizationError(
        ActivityAuthorizationError::targetMaximumExceeded,
        "The app already runs its maximum of " + std::to_string(limit) + " live activities");
  }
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
  auto updated = currentStore().update(id, content);
  if (!updated) return reportDiagnostic(updated.error().debugDescription());
  if (*updated) scheduleDrawing(id);
}

void endActivity(const std::string& id) {
  auto ended = currentStore().remove(id);
  if (!ended) reportDiagnostic(ended.error().debugDescription());
}

void reportUndecodable(const StoredActivity& activity, const foundation::Error& error) {
  reportDiagnostic("passing over live activity " + activity.id + " of " + activity.attributesType +
                   ": its content does not decode with this build: " + error.debugDescription());
}

void reportUnencodable(const std::string& id, const foundation::Error& error) {
  reportDiagnostic("live activity " + id + " keeps its content: the new content does not encode: " +
                   error.debugDescription());
}

}  // namespace activitykit::detail
