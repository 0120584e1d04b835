/*
 * Implements the LiveActivityControl functions on the activity service for two kinds of activity:
 * matches (KourtAttributes) and round timers (TimerAttributes). Every call with parameters
 * validates them first. Every function then gives its fallback when the system is older than iOS
 * 16.2. Starts and listings talk to the service directly on the calling thread. Updates and ends
 * take a snapshot of the running activities at call time and queue the work on tasks_, a serial
 * runner, so the work applies later in call order. Outcomes are reported through log, with
 * logSentence normalising the service's error text into one line.
 */
#include "modules/live-activity/live_activity_control_module.h"

#include <string>

#include "modules/live-activity/parameters.h"
#include "platform/activitykit/activity.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/process_info.h"
#include "records/live_activity_records.h"

namespace live_activity {

using activitykit::Activity;
using activitykit::ActivityAuthorizationInfo;
using activitykit::ActivityContent;
using activitykit::ActivityUIDismissalPolicy;
using moduleframework::Value;
using moduleframework::ValueList;
using moduleframework::ValueMap;

namespace {

// Relevance scores given to every content: 0 for matches, 100 for timers; the tests read these
// exact values back.
constexpr double kMatchRelevance = 0;
constexpr double kTimerRelevance = 100;

// Asked again on every call rather than cached, so a change of reported system version takes
// effect on the next call.
bool liveActivitiesSupported() {
  return foundation::ProcessInfo::processInfo().isOperatingSystemAtLeast({16, 2, 0});
}

void log(const std::string& line) { moduleframework::writeLogLine(line); }

}  // namespace

// Example: "No room.. " loses the trailing space and both stops, then gets one back as "No room.";
// an empty text, or one made only of stops and spaces, becomes ".".
std::string logSentence(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    // Line breaks are replaced before trimming, so a text ending in "\n" is trimmed of that space
    // as well.
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!line.empty() && (line.back() == '.' || line.back() == ' ')) line.pop_back();
  return line + ".";
}

namespace {

template <typename Attributes>
ActivityContent<typename Attributes::ContentState> contentOf(
    typename Attributes::ContentState state, double relevanceScore) {
  // The middle member, the stale date, is always left empty; the state is moved in.
  return {std::move(state), std::nullopt, relevanceScore};
}

template <typename Attributes>
void endEach(std::vector<Activity<Attributes>>& activities) {
  for (auto& activity : activities) {
    // Each activity in the caller's snapshot is ended at once with no final content; an empty
    // snapshot does nothing.
    activity.end(std::nullopt, ActivityUIDismissalPolicy::immediate);
  }
}

}  // namespace

LiveActivityControlModule::LiveActivityControlModule(
    std::weak_ptr<moduleframework::AppContext> appContext)
    : Module(std::move(appContext)), tasks_("live-activity.tasks") {}

moduleframework::ModuleDefinition LiveActivityControlModule::moduleDefinition() {
  // The entries call members through a captured this, while the queued task bodies below capture
  // only values and snapshots.
  return moduleframework::ModuleDefinition("LiveActivityControl")
      .function("areActivitiesEnabled", [this] { return areActivitiesEnabled(); })
      .function("getRunningActivities", [this] { return getRunningActivities(); })
      .function("startActivity", [this](const ValueMap& params) { return startActivity(params); })
      .function("updateActivity", [this](const ValueMap& params) { return updateActivity(params); })
      .function("endActivity", [this] { endActivity(); })
      .function("startTimerActivity",
                [this](const ValueMap& params) { return startTimerActivity(params); })
      .function("endTimerActivity", [this] { endTimerActivity(); });
}

void LiveActivityControlModule::endAllActivities(dispatch::Closure body) {
  if (!liveActivitiesSupported()) return;
  tasks_.async(std::move(body));
}

bool LiveActivityControlModule::areActivitiesEnabled() {
  if (!liveActivitiesSupported()) return false;
  // Reached only on 16.2 or later; the answer comes from the service's authorization info, so
  // turning live activities off for the app makes it false.
  return ActivityAuthorizationInfo().areActivitiesEnabled();
}

ValueList LiveActivityControlModule::getRunningActivities() {
  ValueList entries;
  if (!liveActivitiesSupported()) return entries;
  // Only match activities are listed, each as its id and the title of its current content state;
  // timers are a different attributes type and never appear.
  for (const auto& activity : Activity<KourtAttributes>::activities()) {
    entries.push_back(ValueMap{{"id", activity.id()}, {"title", activity.content().state.title}});
  }
  return entries;
}

bool LiveActivityControlModule::startActivity(const ValueMap& params) {
  // Parameters are read before the version check, so invalid input is logged even on older
  // systems.
  auto parameters = MatchParameters::read(params);
  if (!parameters) {
    log("Invalid parameters for startActivity");
    return false;
  }
  if (!liveActivitiesSupported()) return false;
  // The request is made synchronously and yields either the new activity or an error.
  auto activity = Activity<KourtAttributes>::request(
      KourtAttributes{}, contentOf<KourtAttributes>(parameters->matchState(), kMatchRelevance));
  if (!activity) {
    log(logSentence("Error requesting Live Activity " + activity.error().localizedDescription()));
    return false;
  }
  log(logSentence("Requested a Live Activity " + activity->id()));
  return true;
}

bool LiveActivityControlModule::updateActivity(const ValueMap& params) {
  auto parameters = MatchParameters::read(params);
  if (!parameters) {
    log("Invalid parameters for updateActivity");
    return false;
  }
  if (!liveActivitiesSupported()) return false;
  // The running matches are taken now, on the script thread, like the ends take theirs: a match
  // started right after this call keeps its own content instead of getting this older one.
  auto running = Activity<KourtAttributes>::activities();
  // The task owns a copy of the state and the snapshot; contentOf receives a fresh copy of the
  // state for each activity, so every match gets identical content.
  tasks_.async([state = parameters->matchState(), running = std::move(running)]() mutable {
    for (auto& activity : running) {
      activity.update(contentOf<KourtAttributes>(state, kMatchRelevance));
      // One line per activity in snapshot order; an empty snapshot logs nothing, yet the call has
      // already answered true.
      log("Updated Live Activity: " + activity.id());
    }
  });
  // True means the update was queued, not that any activity changed.
  return true;
}

void LiveActivityControlModule::endActivity() {
  if (!liveActivitiesSupported()) return;
  // Taken now, on the script thread, so that a match started right after this call stays.
  auto running = Activity<KourtAttributes>::activities();
  endAllActivities([running = std::move(running)]() mutable { endEach(running); });
}

bool LiveActivityControlModule::startTimerActivity(const ValueMap& params) {
  auto state = readTimerState(params);
  if (!state) {
    log("Invalid parameters for startTimerActivity");
    return false;
  }
  if (!liveActivitiesSupported()) return false;
  // The timers running before the request, each ended by a task of its own, whatever the
  // request's outcome; the new timer is never among them.
  for (auto& old : Activity<TimerAttributes>::activities()) {
    // Each old timer is copied into its own task, so a failure to request the new timer still
    // leaves the old ones ending.
    tasks_.async([old]() mutable { old.end(std::nullopt, ActivityUIDismissalPolicy::immediate); });
  }
  // The request happens right away on this thread while the old timers' ends may still be queued,
  // so old and new can briefly run together.
  auto activity = Activity<TimerAttributes>::request(
      TimerAttributes{}, contentOf<TimerAttributes>(std::move(*state), kTimerRelevance));
  if (!activity) {
    log(logSentence("Error requesting Timer Live Activity " +
                    activity.error().localizedDescription()));
    return false;
  }
  log(logSentence("Requested Timer Live Activity " + activity->id()));
  return true;
}

void LiveActivityControlModule::endTimerActivity() {
  if (!liveActivitiesSupported()) return;
  // Taken now, on the script thread, so that a timer started right after this call stays.
  auto running = Activity<TimerAttributes>::activities();
  endAllActivities([running = std::move(running)]() mutable { endEach(running); });
}

}  // namespace live_activity
