// ActivityKit: the system's live-activity service, as the app sees it. An app requests, updates
// and ends the live activities of an attributes type; the service keeps every running activity
// (its coded content state, stale date and relevance) in the device's store, where it outlives
// the process, and has the app's widget extension draw it after every request and update.
//
// Every function is thread-safe: requests, updates, ends and listings may come from any number of
// threads at once, also from several processes on one device. `Activity` values are plain handles
// (an identifier and the content as last read or written through that handle).
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/activitykit/activity_service.h"
#include "platform/foundation/date.h"
#include "platform/foundation/error_or.h"
#include "platform/foundation/json_coding.h"

namespace activitykit {

// Whether the user allows live activities for this app (device setting "liveActivitiesEnabled").
class ActivityAuthorizationInfo {
 public:
  bool areActivitiesEnabled() const { return detail::activitiesEnabled(); }
};

// A content state with the date from which it counts as out of date and its relevance among the
// app's activities.
template <typename State>
struct ActivityContent {
  State state;
  std::optional<foundation::Date> staleDate;
  double relevanceScore = 0;
};

// How an ended activity leaves the screen. The app only ever dismisses at once.
enum class ActivityUIDismissalPolicy { immediate };

// How an activity receives remote updates. This device has no push service, so a request that
// asks for a push token is refused.
enum class PushType { token };

// An attributes type names its activities with a constant `activityTypeName`: the name under
// which the service stores them and the widget extension's Info.json lists the kind that draws
// them. It is part of stored files, so it never changes with the type's C++ name.
template <typename T>
concept ActivityAttributes = requires {
  { T::activityTypeName } -> std::convertible_to<std::string_view>;
  typename T::ContentState;
};

template <ActivityAttributes Attributes>
class Activity {
 public:
  using ContentState = typename Attributes::ContentState;

  // The running activities of this attributes type, in the order they were requested. One whose
  // stored content does not decode with this build (a build with another content state stored
  // it) can never be shown or ended through a handle: it is ended when found, reported on
  // standard error, and no longer counts toward the maximum.
  static std::vector<Activity> activities() {
    std::vector<Activity> result;
    for (auto& stored : detail::runningActivities(typeName())) {
      auto state = foundation::JSONDecoder().decode<ContentState>(stored.content);
      if (!state) {
        detail::endUndecodable(stored, state.error());
        continue;
      }
      result.push_back(Activity(std::move(stored.id),
                                {std::move(*state), stored.staleDate, stored.relevanceScore}));
    }
    return result;
  }

  // Starts a new activity. Fails when the user has turned live activities off, when the app
  // already runs its maximum of activities (device setting "maxLiveActivities", both kinds
  // together), when a push token is asked for, or when the store cannot be written; the error's
  // localized description says why in one sentence (without a closing full stop).
  static foundation::ErrorOr<Activity> request(const Attributes& attributes,
                                               const ActivityContent<ContentState>& content,
                                               std::optional<PushType> pushType = std::nullopt) {
    std::string codedAttributes = TRY(foundation::JSONEncoder().encode(attributes));
    std::string codedState = TRY(foundation::JSONEncoder().encode(content.state));
    std::string id = TRY(detail::requestActivity(
        typeName(), codedAttributes,
        {std::move(codedState), content.staleDate, content.relevanceScore}, pushType.has_value()));
    return Activity(std::move(id), content);
  }

  // Upper-case UUID text given by the service.
  const std::string& id() const { return id_; }
  const ActivityContent<ContentState>& content() const { return content_; }

  // Replaces the activity's content; returns once the service holds it. An activity that has
  // ended is left as it is.
  void update(const ActivityContent<ContentState>& content) {
    auto coded = foundation::JSONEncoder().encode(content.state);
    if (!coded) return detail::reportUnencodable(id_, coded.error());
    detail::updateActivity(id_, {std::move(*coded), content.staleDate, content.relevanceScore});
    content_ = content;
  }

  // Ends the activity, with its final content if given; returns once it has ended. Ending an
  // activity that has already ended changes nothing.
  void end(const std::optional<ActivityContent<ContentState>>& content,
           ActivityUIDismissalPolicy dismissalPolicy) {
    if (content) {
      update(*content);
    }
    detail::endActivity(id_);
  }

 private:
  Activity(std::string id, ActivityContent<ContentState> content)
      : id_(std::move(id)), content_(std::move(content)) {}
  static const std::string& typeName() {
    static const std::string name = [] {
      std::string text(Attributes::activityTypeName);
      // A request refused for the maximum first ends the activities of every type this process
      // knows whose content does not decode.
      detail::registerContentState(text, [](const std::string& coded) {
        return foundation::JSONDecoder().decode<ContentState>(coded).has_value();
      });
      return text;
    }();
    return name;
  }

  std::string id_;
  ActivityContent<ContentState> content_;
};

}  // namespace activitykit
