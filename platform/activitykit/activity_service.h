// The type-erased core of the live-activity service that activity.h's templates call: activities
// are kept by attributes type name with their content state in coded form. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/date.h"
#include "platform/foundation/error_or.h"

namespace activitykit {

// Refusals of a request, with the platform's error domain.
inline constexpr const char* kActivityAuthorizationErrorDomain =
    "ActivityKit.ActivityAuthorizationError";
enum class ActivityAuthorizationError {
  denied = 1,                 // live activities are turned off in Settings
  targetMaximumExceeded = 2,  // the app runs its maximum of activities
  unsupported = 3,            // push updates were asked for
  persistenceFailure = 4,     // the store could not be written
};

// Failures of the service's own parts, in a domain of their own.
inline constexpr const char* kActivityKitErrorDomain = "ActivityKit";
enum class ActivityKitError {
  storeFailure = 1,     // the live-activity store could not be opened, read or written
  extensionFailed = 2,  // the widget extension could not be run, or ended
  extensionLate = 3,    // the widget extension did not answer within its deadline
  answerTooLong = 4,    // the widget extension's answer ran past the longest one taken
};

}  // namespace activitykit

namespace activitykit::detail {

struct CodedContent {
  std::string state;  // JSON text of the content state
  std::optional<foundation::Date> staleDate;
  double relevanceScore = 0;
};

struct StoredActivity {
  std::string id;
  std::string attributesType;
  std::string content;  // JSON text of the content state
  std::optional<foundation::Date> staleDate;
  double relevanceScore = 0;
  int64_t revision = 0;  // counted up by every update
};

bool activitiesEnabled();
// The new activity's identifier, or the refusal.
foundation::ErrorOr<std::string> requestActivity(const std::string& attributesType,
                                                 const std::string& codedAttributes,
                                                 const CodedContent& content, bool wantsPushToken);
// Running activities of one type in request order; a store failure is reported on standard
// error and gives the empty list.
std::vector<StoredActivity> runningActivities(const std::string& attributesType);
void updateActivity(const std::string& id, const CodedContent& content);
void endActivity(const std::string& id);

// One diagnostic line on standard error, prefixed "ActivityKit: ".
void reportDiagnostic(const std::string& line);
// Ends an activity whose content does not decode with this build and reports it (once: only the
// call that ends it reports).
void endUndecodable(const StoredActivity& activity, const foundation::Error& error);
// Makes the content-state decoder of an attributes type known to the service.
void registerContentState(const std::string& attributesType,
                          bool (*decodes)(const std::string& codedState));
void reportUnencodable(const std::string& id, const foundation::Error& error);

}  // namespace activitykit::detail
