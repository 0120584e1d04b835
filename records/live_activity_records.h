// The live-activity records: what the app tells the system about a running match or round
// timer, and what the extension draws from it. The same source is built into the app and into
// the extension; the coded content states are the only thing that crosses between them.
//
// Plain values: any thread may build, copy, code, compare or hash its own copies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/coding.h"
#include "platform/foundation/date.h"
#include "platform/foundation/hasher.h"

// The attributes type of a match live activity; it has no fields of its own.
struct KourtAttributes {
  // The name under which the system stores its activities and the extension draws them; it
  // crosses the process boundary, so it never changes.
  static constexpr std::string_view activityTypeName = "KourtAttributes";

  enum class CodingKeys {};

  struct LeaderboardEntry {
    std::string name;
    int64_t points = 0;

    enum class CodingKeys { name, points };

    foundation::ErrorOr<void> encode(foundation::Encoder& encoder) const;
    static foundation::ErrorOr<LeaderboardEntry> decode(foundation::Decoder& decoder);
    bool operator==(const LeaderboardEntry& other) const;
    void hash(foundation::Hasher& hasher) const;
    uint64_t hashValue() const;
  };

  // The match's changing content; fields in coding order.
  struct ContentState {
    foundation::Date startTime;
    foundation::Date endTime;
    std::string title;
    int64_t roundsPlayed = 0;
    int64_t totalRounds = 0;
    std::string widgetUrl;
    std::vector<LeaderboardEntry> leaderboard;

    enum class CodingKeys {
      startTime,
      endTime,
      title,
      roundsPlayed,
      totalRounds,
      widgetUrl,
      leaderboard
    };

    foundation::ErrorOr<void> encode(foundation::Encoder& encoder) const;
    static foundation::ErrorOr<ContentState> decode(foundation::Decoder& decoder);
    bool operator==(const ContentState& other) const;
    void hash(foundation::Hasher& hasher) const;
    uint64_t hashValue() const;
  };

  foundation::ErrorOr<void> encode(foundation::Encoder& encoder) const;
  static foundation::ErrorOr<KourtAttributes> decode(foundation::Decoder& decoder);
};

// The attributes type of a round-timer live activity; it has no fields of its own.
struct TimerAttributes {
  // As KourtAttributes::activityTypeName.
  static constexpr std::string_view activityTypeName = "TimerAttributes";

  enum class CodingKeys {};

  struct ContentState {
    foundation::Date timerEndTime;
    int64_t roundNumber = 0;
    std::string tournamentName;
    std::string widgetUrl;

    enum class CodingKeys { timerEndTime, roundNumber, tournamentName, widgetUrl };

    foundation::ErrorOr<void> encode(foundation::Encoder& encoder) const;
    static foundation::ErrorOr<ContentState> decode(foundation::Decoder& decoder);
    bool operator==(const ContentState& other) const;
    void hash(foundation::Hasher& hasher) const;
    uint64_t hashValue() const;
  };

  foundation::ErrorOr<void> encode(foundation::Encoder& encoder) const;
  static foundation::ErrorOr<TimerAttributes> decode(foundation::Decoder& decoder);
};

// Keys of the five key sets: the text of a key, the key named by a text (or none), and the key
// for an integer (always none: no key has an integer value).
std::string_view stringValue(KourtAttributes::CodingKeys key);
std::string_view stringValue(KourtAttributes::LeaderboardEntry::CodingKeys key);
std::string_view stringValue(KourtAttributes::ContentState::CodingKeys key);
std::string_view stringValue(TimerAttributes::CodingKeys key);
std::string_view stringValue(TimerAttributes::ContentState::CodingKeys key);

template <typename Key>
std::optional<Key> codingKeyFromString(std::string_view text);
template <typename Key>
std::optional<Key> codingKeyFromInt(int value) {
  return std::nullopt;
}
template <typename Key>
std::optional<int> intValue(Key) {
  return std::nullopt;
}
