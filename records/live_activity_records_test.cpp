#include "records/live_activity_records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/foundation/json_coding.h"

using foundation::Date;
using foundation::JSONDecoder;
using foundation::JSONEncoder;
using Entry = KourtAttributes::LeaderboardEntry;
using Match = KourtAttributes::ContentState;
using Timer = TimerAttributes::ContentState;

namespace {

Match sampleMatch() {
  Match m;
  m.startTime = Date::fromTimeIntervalSince1970(1'700'000'000);
  m.endTime = Date::fromTimeIntervalSince1970(1'700'003'600);
  m.title = "Friday Americano";
  m.roundsPlayed = 3;
  m.totalRounds = 8;
  m.widgetUrl = "kourtly://match/1";
  m.leaderboard = {{"Ana", 12}, {"Ben", 9}};
  return m;
}

Timer sampleTimer() {
  Timer t;
  t.timerEndTime = Date::fromTimeIntervalSince1970(1'700'000'600.75);
  t.roundNumber = 2;
  t.tournamentName = "Club Cup";
  t.widgetUrl = "kourtly://timer";
  return t;
}

std::vector<std::string> keysOf(const std::string& json) {
  std::vector<std::string> keys;
  auto parsed = nlohmann::ordered_json::parse(json);
  for (auto& [key, value] : parsed.items()) keys.push_back(key);
  return keys;
}

template <typename T>
std::string encoded(const T& value) {
  auto text = JSONEncoder().encode(value);
  EXPECT_TRUE(text.has_value());
  return text.value();
}

}  // namespace

TEST(LiveActivityRecords, KeysAreWrittenInFieldOrder) {
  auto match = encoded(sampleMatch());
  EXPECT_EQ(keysOf(match),
            (std::vector<std::string>{"startTime", "endTime", "title", "roundsPlayed",
                                      "totalRounds", "widgetUrl", "leaderboard"}));
  auto board = nlohmann::ordered_json::parse(match)["leaderboard"];
  EXPECT_EQ(keysOf(board[0].dump()), (std::vector<std::string>{"name", "points"}));
  EXPECT_EQ(
      keysOf(encoded(sampleTimer())),
      (std::vector<std::string>{"timerEndTime", "roundNumber", "tournamentName", "widgetUrl"}));
  // Dates are coded as seconds since 2001-01-01.
  EXPECT_EQ(nlohmann::json::parse(match)["startTime"].get<double>(), 1'700'000'000 - 978'307'200.0);
}

TEST(LiveActivityRecords, RoundTripsIncludingOddValues) {
  Match empty = sampleMatch();
  empty.leaderboard.clear();
  Match odd = sampleMatch();
  odd.roundsPlayed = 10;
  odd.totalRounds = -1;
  odd.endTime = Date::fromTimeIntervalSince1970(0);
  odd.title = "";
  odd.leaderboard = {{"", INT64_MIN}, {"", INT64_MAX}};
  for (const Match& m : {sampleMatch(), empty, odd}) {
    auto back = JSONDecoder().decode<Match>(encoded(m));
    ASSERT_TRUE(back.has_value()) << back.error().debugDescription();
    EXPECT_EQ(back.value(), m);
  }
  EXPECT_NE(encoded(empty).find("\"leaderboard\":[]"), std::string::npos);
  Timer past = sampleTimer();
  past.timerEndTime = Date::fromTimeIntervalSince1970(10);
  past.roundNumber = 0;
  auto back = JSONDecoder().decode<Timer>(encoded(past));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back.value(), past);
  EXPECT_EQ(back->timerEndTime.timeIntervalSince1970(), 10);
}

TEST(LiveActivityRecords, EveryMissingOrNullKeyFailsToDecode) {
  auto full = nlohmann::ordered_json::parse(encoded(sampleMatch()));
  for (auto& [key, value] : full.items()) {
    for (bool asNull : {false, true}) {
      auto broken = full;
      if (asNull) {
        broken[key] = nullptr;
      } else {
        broken.erase(key);
      }
      auto result = JSONDecoder().decode<Match>(broken.dump());
      ASSERT_FALSE(result.has_value()) << key;
      EXPECT_EQ(result.error().localizedDescription(),
                "The data couldn\u2019t be read because it is missing.");
      EXPECT_NE(result.error().debugDescription().find(key), std::string::npos);
    }
  }
  auto timer = nlohmann::ordered_json::parse(encoded(sampleTimer()));
  for (auto& [key, value] : timer.items()) {
    auto broken = timer;
    broken.erase(key);
    EXPECT_FALSE(JSONDecoder().decode<Timer>(broken.dump()).has_value()) << key;
  }
}

TEST(LiveActivityRecords, WrongKindsFailWithFormatError) {
  const std::string kFormat =
      "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
  auto full = nlohmann::ordered_json::parse(encoded(sampleMatch()));
  struct Case {
    const char* key;
    nlohmann::ordered_json value;
  } cases[] = {
      {"roundsPlayed", "3"},
      {"roundsPlayed", 2.5},
      {"totalRounds", 1e30},
      {"title", 7},
      {"leaderboard", "none"},
      {"startTime", "yesterday"},
      {"leaderboard", nlohmann::ordered_json::parse(R"([{"name":"Ana"}])")},  // No "points".
  };
  for (const auto& c : cases) {
    auto broken = full;
    broken[c.key] = c.value;
    auto result = JSONDecoder().decode<Match>(broken.dump());
    ASSERT_FALSE(result.has_value()) << c.key << " " << c.value.dump();
    if (std::string(c.key) != "leaderboard" || c.value.is_string()) {
      EXPECT_EQ(result.error().localizedDescription(), kFormat) << c.key;
    }
  }
  // A whole number written as 2.0 reads as an integer.
  auto whole = full;
  whole["roundsPlayed"] = 2.0;
  auto result = JSONDecoder().decode<Match>(whole.dump());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->roundsPlayed, 2);
  for (const char* text : {"", "[1,2]", "not json", "null"}) {
    EXPECT_FALSE(JSONDecoder().decode<Match>(text).has_value()) << text;
  }
  EXPECT_EQ(JSONDecoder().decode<Match>("not json").error().localizedDescription(), kFormat);
}

TEST(LiveActivityRecords, ExtraKeyIsDroppedOnReEncoding) {
  auto coded = nlohmann::ordered_json::parse(encoded(sampleMatch()));
  coded["colour"] = "blue";
  coded["leaderboard"][0]["rank"] = 1;
  auto decoded = JSONDecoder().decode<Match>(coded.dump());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(encoded(decoded.value()), encoded(sampleMatch()));
}

TEST(LiveActivityRecords, MatchAndTimerStatesDoNotDecodeAsEachOther) {
  auto asTimer = JSONDecoder().decode<Timer>(encoded(sampleMatch()));
  ASSERT_FALSE(asTimer.has_value());
  EXPECT_NE(asTimer.error().debugDescription().find("timerEndTime"), std::string::npos);
  auto asMatch = JSONDecoder().decode<Match>(encoded(sampleTimer()));
  ASSERT_FALSE(asMatch.has_value());
  EXPECT_NE(asMatch.error().debugDescription().find("startTime"), std::string::npos);
}

TEST(LiveActivityRecords, AttributesDecodeFromAnythingAndEncodeEmpty) {
  for (const char* text : {"{}", "[]", "null", "42", "\"x\"", "{\"a\":1}"}) {
    EXPECT_TRUE(JSONDecoder().decode<KourtAttributes>(text).has_value()) << text;
    EXPECT_TRUE(JSONDecoder().decode<TimerAttributes>(text).has_value()) << text;
  }
  EXPECT_EQ(encoded(KourtAttributes{}), "{}");
  EXPECT_EQ(encoded(TimerAttributes{}), "{}");
}

TEST(LiveActivityRecords, LeaderboardOrderAndLengthCount) {
  Match a = sampleMatch();
  Match swapped = a;
  std::swap(swapped.leaderboard[0], swapped.leaderboard[1]);
  EXPECT_NE(a, swapped);
  Match longer = a;
  longer.leaderboard.push_back({"Cai", 1});
  EXPECT_NE(a, longer);
  EXPECT_NE(longer, a);
  Match none1 = a, none2 = a;
  none1.leaderboard.clear();
  none2.leaderboard.clear();
  EXPECT_EQ(none1, none2);
}

TEST(LiveActivityRecords, CanonicallyEquivalentTextsAreEqualAndHashEqual) {
  Match composed = sampleMatch();
  composed.title = "Caf\u00e9";  // é precomposed
  Match decomposed = sampleMatch();
  decomposed.title = "Cafe\u0301";  // e + combining acute
  EXPECT_EQ(composed, decomposed);
  EXPECT_EQ(composed.hashValue(), decomposed.hashValue());
  decomposed.leaderboard[0].name = "Ine\u0301s";
  composed.leaderboard[0].name = "In\u00e9s";
  EXPECT_EQ(composed, decomposed);
  EXPECT_EQ(composed.hashValue(), decomposed.hashValue());

  Timer t1 = sampleTimer(), t2 = sampleTimer();
  t1.tournamentName = "Z\u00fcrich Open";
  t2.tournamentName = "Zu\u0308rich Open";
  EXPECT_EQ(t1, t2);
  EXPECT_EQ(t1.hashValue(), t2.hashValue());
  t2.roundNumber = 3;
  EXPECT_NE(t1, t2);
  EXPECT_NE(t1.hashValue(), t2.hashValue());
}

TEST(LiveActivityRecords, KeysFromTextAndFromInteger) {
  using MatchKeys = Match::CodingKeys;
  using TimerKeys = Timer::CodingKeys;
  EXPECT_EQ(codingKeyFromString<MatchKeys>("leaderboard"), MatchKeys::leaderboard);
  EXPECT_EQ(codingKeyFromString<TimerKeys>("roundNumber"), TimerKeys::roundNumber);
  EXPECT_EQ(codingKeyFromString<TimerKeys>("widgetUrl"), TimerKeys::widgetUrl);
  for (const char* text : {"Leaderboard", "leaderboard ", "", "roundNumber"}) {
    EXPECT_FALSE(codingKeyFromString<MatchKeys>(text).has_value()) << text;
  }
  for (const char* text : {"RoundNumber", "roundNumber ", "", "title"}) {
    EXPECT_FALSE(codingKeyFromString<TimerKeys>(text).has_value()) << text;
  }
  EXPECT_FALSE(codingKeyFromString<KourtAttributes::CodingKeys>("title").has_value());
  for (int i : {0, 1, 6, -1}) {
    EXPECT_FALSE(codingKeyFromInt<MatchKeys>(i).has_value());
    EXPECT_FALSE(codingKeyFromInt<Entry::CodingKeys>(i).has_value());
  }
  EXPECT_FALSE(intValue(MatchKeys::title).has_value());
  EXPECT_EQ(stringValue(Entry::CodingKeys::points), "points");
}
