/*
 * Reads typed members out of a script's parameter map, and each reader answers none when the
 * member is missing or fails its rule. The number readers share number(), which yields only
 * members that hold a number. They then test wholeness and range before converting, so no cast
 * sees a value it cannot hold. MatchParameters::read and readTimerState chain these readers in a
 * fixed order and stop at the first failure. At that point the match leaderboard is only checked
 * to be a list of maps; readLeaderboard turns it into entries later, through matchState().
 */
#include "modules/live-activity/parameters.h"

#include <cmath>

#include "platform/foundation/text.h"

namespace live_activity {
namespace {

using moduleframework::Value;
using moduleframework::ValueList;
using moduleframework::ValueMap;

// 2^63 and 2^64 are exact as doubles, so the comparisons below are exact bounds.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

// The pointer points into params, so it is valid only as long as the map is; it is null for a
// missing member or one that does not hold a number.
const double* number(const ValueMap& params, std::string_view key) {
  auto it = params.find(key);
  return it == params.end() ? nullptr : it->second.ifNumber();
}

// NaN and the infinities fail isfinite; 3.0 passes because trunc gives 3.0, while 3.5 fails
// because trunc gives 3.
bool isWhole(double value) { return std::isfinite(value) && value == std::trunc(value); }

}  // namespace

std::optional<foundation::Date> readWholeSeconds(const ValueMap& params, std::string_view key) {
  const double* value = number(params, key);
  // A value of 1.5 fails as not whole; -0.0 is not below 0, so it passes and is read as 0 seconds.
  if (!value || !isWhole(*value) || *value < 0 || *value >= kTwoTo64) return std::nullopt;
  return foundation::Date::fromTimeIntervalSince1970(*value);
}

std::optional<foundation::Date> readSeconds(const ValueMap& params, std::string_view key) {
  const double* value = number(params, key);
  // Not-a-number and the infinities are numbers to the script but name no point in time.
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return foundation::Date::fromTimeIntervalSince1970(*value);
}

std::optional<int64_t> readWholeNumber(const ValueMap& params, std::string_view key) {
  const double* value = number(params, key);
  // The upper test is >= because 2^63 itself is past int64_t's largest value, while -2^63 is its
  // smallest and passes; outside this range the cast below would be undefined.
  if (!value || !isWhole(*value) || *value < -kTwoTo63 || *value >= kTwoTo63) return std::nullopt;
  return static_cast<int64_t>(*value);
}

std::optional<std::string> readString(const ValueMap& params, std::string_view key) {
  auto it = params.find(key);
  if (it == params.end() || !it->second.isString()) return std::nullopt;
  // The text as the platform's string type takes it: an unpaired surrogate from the script
  // becomes U+FFFD, so the content state always codes.
  return foundation::replacingUnpairedSurrogates(*it->second.ifString());
}

// A single element that is not a map rejects the whole list, while an empty list passes.
const ValueList* readListOfMaps(const ValueMap& params, std::string_view key) {
  auto it = params.find(key);
  if (it == params.end()) return nullptr;
  const ValueList* list = it->second.ifList();
  if (!list) return nullptr;
  for (const Value& element : *list) {
    if (!element.isMap()) return nullptr;
  }
  return list;
}

std::vector<KourtAttributes::LeaderboardEntry> readLeaderboard(const ValueList& list) {
  std::vector<KourtAttributes::LeaderboardEntry> entries;
  for (const Value& element : list) {
    const ValueMap* map = element.ifMap();
    // Lists that come through readListOfMaps hold only maps; this check keeps the function correct
    // for any other list it is given.
    if (!map) continue;
    auto name = readString(*map, "name");
    auto points = readWholeNumber(*map, "points");
    // An entry such as {name: "Ben"} with no points is dropped, not given a default.
    if (name && points) entries.push_back({std::move(*name), *points});
  }
  return entries;
}

// There is no partial result: the first member, in this order, that is missing or fails its rule
// makes the whole read none.
std::optional<MatchParameters> MatchParameters::read(const ValueMap& params) {
  MatchParameters read;
  KourtAttributes::ContentState& state = read.state;
  auto startTime = readWholeSeconds(params, "startTime");
  if (!startTime) return std::nullopt;
  state.startTime = *startTime;
  auto endTime = readWholeSeconds(params, "endTime");
  if (!endTime) return std::nullopt;
  state.endTime = *endTime;
  auto title = readString(params, "title");
  if (!title) return std::nullopt;
  state.title = std::move(*title);
  auto roundsPlayed = readWholeNumber(params, "roundsPlayed");
  if (!roundsPlayed) return std::nullopt;
  state.roundsPlayed = *roundsPlayed;
  auto totalRounds = readWholeNumber(params, "totalRounds");
  if (!totalRounds) return std::nullopt;
  state.totalRounds = *totalRounds;
  auto widgetUrl = readString(params, "widgetUrl");
  if (!widgetUrl) return std::nullopt;
  state.widgetUrl = std::move(*widgetUrl);
  const ValueList* leaderboard = readListOfMaps(params, "leaderboard");
  if (!leaderboard) return std::nullopt;
  // The list is copied, so the result does not depend on how long params lives.
  read.leaderboard = *leaderboard;
  return read;
}

KourtAttributes::ContentState MatchParameters::matchState() const {
  KourtAttributes::ContentState full = state;
  // The entries are built again from the kept list on each call.
  full.leaderboard = readLeaderboard(leaderboard);
  return full;
}

// Unlike the whole-second match times, timerEndTime may carry a fraction, such as 1000.5.
std::optional<TimerAttributes::ContentState> readTimerState(const ValueMap& params) {
  auto timerEndTime = readSeconds(params, "timerEndTime");
  if (!timerEndTime) return std::nullopt;
  auto roundNumber = readWholeNumber(params, "roundNumber");
  if (!roundNumber) return std::nullopt;
  auto tournamentName = readString(params, "tournamentName");
  if (!tournamentName) return std::nullopt;
  auto widgetUrl = readString(params, "widgetUrl");
  if (!widgetUrl) return std::nullopt;
  TimerAttributes::ContentState state;
  state.timerEndTime = *timerEndTime;
  state.roundNumber = *roundNumber;
  state.tournamentName = std::move(*tournamentName);
  state.widgetUrl = std::move(*widgetUrl);
  return state;
}

}  // namespace live_activity
