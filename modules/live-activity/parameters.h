// The rules by which LiveActivityControl reads the members of a script's parameter object, and
// the content states built from them. Each rule answers none when the member is missing or fails
// it. Plain functions of their arguments: thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/date.h"
#include "platform/moduleframework/value.h"
#include "records/live_activity_records.h"

namespace live_activity {

// A whole number of seconds since 1970, at least 0 and below 2^64.
std::optional<foundation::Date> readWholeSeconds(const moduleframework::ValueMap& params,
                                                 std::string_view key);
// Any finite number of seconds since 1970, fractions kept.
std::optional<foundation::Date> readSeconds(const moduleframework::ValueMap& params,
                                            std::string_view key);
// A whole number from -2^63 up to (not including) 2^63.
std::optional<int64_t> readWholeNumber(const moduleframework::ValueMap& params,
                                       std::string_view key);
// A string, the empty one included; each unpaired surrogate in it becomes U+FFFD.
std::optional<std::string> readString(const moduleframework::ValueMap& params,
                                      std::string_view key);
// A list whose every element is a string-keyed map, the empty list included.
const moduleframework::ValueList* readListOfMaps(const moduleframework::ValueMap& params,
                                                 std::string_view key);

// The entries of a leaderboard list in list order; an element without a string "name" and a
// whole-number "points" is skipped.
std::vector<KourtAttributes::LeaderboardEntry> readLeaderboard(
    const moduleframework::ValueList& list);

// The seven match members, read in order; none at the first that fails. The leaderboard is
// kept as the list it was given and read into entries only by matchState(), after the version
// test.
struct MatchParameters {
  KourtAttributes::ContentState state;  // every field but the leaderboard
  moduleframework::ValueList leaderboard;

  static std::optional<MatchParameters> read(const moduleframework::ValueMap& params);
  KourtAttributes::ContentState matchState() const;
};

// The four round-timer members, read in order; none at the first that fails.
std::optional<TimerAttributes::ContentState> readTimerState(
    const moduleframework::ValueMap& params);

}  // namespace live_activity
