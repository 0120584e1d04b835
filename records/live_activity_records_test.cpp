/*
 * Tests of the live-activity records. They cover the exact coded text and key order, round trips
 * with extreme values, error kinds for missing, null and ill-typed fields, tolerance of unknown
 * keys, equality and hashing under canonical text equivalence, key lookup, and the order in which
 * encoding writes and stops. Coded forms are built as ordered member lists, so a test can drop or
 * replace one member and rebuild the object text. A recording encoder logs every write's path into
 * one log shared by all its nested containers and fails a chosen write.
 */
#include "records/live_activity_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/foundation/json_coding.h"

using foundation::Date;
using foundation::ErrorOr;
using foundation::Hasher;
using foundation::JSONDecoder;
using foundation::JSONEncoder;
using Entry = KourtAttributes::LeaderboardEntry;
using Match = KourtAttributes::ContentState;
using Timer = TimerAttributes::ContentState;

namespace {

// A match whose coded form is matchMembers(). Its two leaderboard entries let tests swap, lengthen
// and shorten the list.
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

// The .75 fraction checks that dates keep their sub-second part through coding.
Timer sampleTimer() {
  Timer t;
  t.timerEndTime = Date::fromTimeIntervalSince1970(1'700'000'600.75);
  t.roundNumber = 2;
  t.tournamentName = "Club Cup";
  t.widgetUrl = "kourtly://timer";
  return t;
}

// A coded object as its members, in order: key and the JSON text of the value.
using Members = std::vector<std::pair<std::string, std::string>>;

// Joins members with commas and no spaces, matching the encoder's compact output. A comma goes
// before every member but the first, that is, once the text is longer than the opening brace.
// Example: {{"a","1"},{"b","2"}} gives {"a":1,"b":2}. Keys are inserted without escaping.
std::string objectText(const Members& members) {
  std::string text = "{";
  for (const auto& [key, value] : members) {
    if (text.size() > 1) text += ",";
    text += "\"" + key + "\":" + value;
  }
  return text + "}";
}

// The coded form of sampleMatch() and sampleTimer(): dates in seconds since 2001-01-01.
Members matchMembers() {
  // 1,700,000,000 seconds since 1970 minus the 978,307,200 seconds between the two reference
  // points gives 721,692,800. The end is 3,600 seconds later.
  return {{"startTime", "721692800.0"},
          {"endTime", "721696400.0"},
          {"title", "\"Friday Americano\""},
          {"roundsPlayed", "3"},
          {"totalRounds", "8"},
          {"widgetUrl", "\"kourtly://match/1\""},
          {"leaderboard", "[{\"name\":\"Ana\",\"points\":12},{\"name\":\"Ben\",\"points\":9}]"}};
}

Members timerMembers() {
  // 1,700,000,600.75 minus 978,307,200 gives 721,693,400.75.
  return {{"timerEndTime", "721693400.75"},
          {"roundNumber", "2"},
          {"tournamentName", "\"Club Cup\""},
          {"widgetUrl", "\"kourtly://timer\""}};
}

// Replaces the value of every member with that key and keeps its position. An absent key leaves
// the list unchanged; nothing is added.
Members with(Members members, const std::string& key, const std::string& value) {
  for (auto& [k, v] : members) {
    if (k == key) v = value;
  }
  return members;
}

// Drops every member with that key; the others keep their order.
Members without(Members members, const std::string& key) {
  std::erase_if(members, [&](const auto& member) { return member.first == key; });
  return members;
}

// The encoder's text, with a test failure recorded when encoding fails.
template <typename T>
std::string encoded(const T& value) {
  auto text = JSONEncoder().encode(value);
  EXPECT_TRUE(text.has_value());
  return text.value();
}

}  // namespace

TEST(LiveActivityRecords, KeysAreWrittenInFieldOrder) {
  // The whole coded form, so both the key order and the value forms are checked.
  EXPECT_EQ(encoded(sampleMatch()), objectText(matchMembers()));
  EXPECT_EQ(encoded(sampleTimer()), objectText(timerMembers()));
  // An entry on its own codes as an object with name before points.
  EXPECT_EQ(encoded(Entry{"Ana", 12}), R"({"name":"Ana","points":12})");
}

// Covers extreme values: INT64_MIN and INT64_MAX points, a negative total, more rounds played than
// in total, empty title and names, and an end at the 1970 reference, which codes as a negative
// offset.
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
  // An empty leaderboard is written as an empty array, not left out.
  EXPECT_NE(encoded(empty).find("\"leaderboard\":[]"), std::string::npos);
  Timer past = sampleTimer();
  past.timerEndTime = Date::fromTimeIntervalSince1970(10);
  past.roundNumber = 0;
  auto back = JSONDecoder().decode<Timer>(encoded(past));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back.value(), past);
  // A whole number of seconds since 1970 comes back exactly after passing through the offset coded
  // form.
  EXPECT_EQ(back->timerEndTime.timeIntervalSince1970(), 10);
}

// For every match field, dropping the member and setting it to null must give the same "missing"
// description. The debug description must name the key.
TEST(LiveActivityRecords, EveryMissingOrNullKeyFailsToDecode) {
  const std::string kMissing = "The data couldn\u2019t be read because it is missing.";
  for (const auto& [key, value] : matchMembers()) {
    for (const std::string& text : {objectText(without(matchMembers(), key)),
                                    objectText(with(matchMembers(), key, "null"))}) {
      auto result = JSONDecoder().decode<Match>(text);
      ASSERT_FALSE(result.has_value()) << text;
      EXPECT_EQ(result.error().localizedDescription(), kMissing);
      EXPECT_NE(result.error().debugDescription().find(key), std::string::npos);
    }
  }
  // Timer states only check that dropping each field fails.
  for (const auto& [key, value] : timerMembers()) {
    EXPECT_FALSE(JSONDecoder().decode<Timer>(objectText(without(timerMembers(), key))).has_value())
        << key;
  }
  // An error inside a list carries the element index in its path: the second entry's missing
  // points is reported at leaderboard[1].points.
  auto noPoints = JSONDecoder().decode<Match>(objectText(
      with(matchMembers(), "leaderboard", R"([{"name":"Ana","points":1},{"name":"Ben"}])")));
  ASSERT_FALSE(noPoints.has_value());
  EXPECT_NE(noPoints.error().debugDescription().find("leaderboard[1].points"), std::string::npos);
}

// Each case puts a value of the wrong kind into one field. The cases are a quoted number, a
// fractional or out-of-range integer (1e30 exceeds int64), a number for a string, a string or
// numbers for the list, a word for a date and an object for a string. All must give the format
// description, not the missing one.
TEST(LiveActivityRecords, WrongKindsFailWithFormatError) {
  const std::string kFormat =
      "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
  const std::pair<const char*, const char*> cases[] = {
      {"roundsPlayed", "\"3\""},   {"roundsPlayed", "2.5"},
      {"totalRounds", "1e30"},     {"title", "7"},
      {"leaderboard", "\"none\""}, {"startTime", "\"yesterday\""},
      {"leaderboard", "[3]"},      {"widgetUrl", "{}"},
  };
  for (const auto& [key, value] : cases) {
    auto result = JSONDecoder().decode<Match>(objectText(with(matchMembers(), key, value)));
    ASSERT_FALSE(result.has_value()) << key << " " << value;
    EXPECT_EQ(result.error().localizedDescription(), kFormat) << key << " " << value;
  }
  // A whole number written as 2.0 reads as an integer.
  auto whole = JSONDecoder().decode<Match>(objectText(with(matchMembers(), "roundsPlayed", "2.0")));
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->roundsPlayed, 2);
  // Empty text, a top-level list, malformed text and null all fail. Only the malformed text's
  // description is checked.
  for (const char* text : {"", "[1,2]", "not json", "null"}) {
    EXPECT_FALSE(JSONDecoder().decode<Match>(text).has_value()) << text;
  }
  EXPECT_EQ(JSONDecoder().decode<Match>("not json").error().localizedDescription(), kFormat);
}

// Unknown keys are skipped at both levels, including one with a null value. Re-encoding writes
// only the known keys, in field order, so the extras disappear.
TEST(LiveActivityRecords, ExtraKeyIsDroppedOnReEncoding) {
  Members extra = matchMembers();
  // Inserted at index 2, between endTime and title, to show that an unknown key in the middle does
  // not disturb the fields after it.
  extra.insert(extra.begin() + 2, {"colour", "\"blue\""});
  extra = with(extra, "leaderboard",
               R"([{"rank":1,"name":"Ana","points":12},{"name":"Ben","points":9,"x":null}])");
  auto decoded = JSONDecoder().decode<Match>(objectText(extra));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(encoded(decoded.value()), objectText(matchMembers()));
}

// Decoding stops at the first missing field in order, so each failure names the first field of the
// target type.
TEST(LiveActivityRecords, MatchAndTimerStatesDoNotDecodeAsEachOther) {
  auto asTimer = JSONDecoder().decode<Timer>(encoded(sampleMatch()));
  ASSERT_FALSE(asTimer.has_value());
  EXPECT_NE(asTimer.error().debugDescription().find("timerEndTime"), std::string::npos);
  auto asMatch = JSONDecoder().decode<Match>(encoded(sampleTimer()));
  ASSERT_FALSE(asMatch.has_value());
  EXPECT_NE(asMatch.error().debugDescription().find("startTime"), std::string::npos);
}

// The attributes types ignore their input, so every one of these values decodes. Both types encode
// as an empty object.
TEST(LiveActivityRecords, AttributesDecodeFromAnythingAndEncodeEmpty) {
  for (const char* text : {"{}", "[]", "null", "42", "\"x\"", "{\"a\":1}"}) {
    EXPECT_TRUE(JSONDecoder().decode<KourtAttributes>(text).has_value()) << text;
    EXPECT_TRUE(JSONDecoder().decode<TimerAttributes>(text).has_value()) << text;
  }
  EXPECT_EQ(encoded(KourtAttributes{}), "{}");
  EXPECT_EQ(encoded(TimerAttributes{}), "{}");
}

// Equality is sensitive to order and length in both directions. Two empty leaderboards are equal.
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

// A precomposed accent and a letter plus a combining accent are the same text to both equality and
// hash. This holds for titles, entry names and tournament names. An integer change still tells the
// timers apart.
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

// Key lookup is exact apart from canonical equivalence. A different case, a trailing space, an
// empty text or another set's key gives none. Integer lookup gives none for every value, including
// negative ones.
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

namespace {

// Each field of each type in turn made different.
template <typename T>
struct Change {
  // Names the changed field in failure messages.
  const char* field;
  // Alters one field of a copy of the base value.
  std::function<void(T&)> apply;
};

// Each change must make the values unequal in both operand orders and must change the hash. The
// hash check is only expected for these particular changes, not for every unequal pair.
template <typename T>
void expectEveryChangeTellsValuesApart(const T& base, const std::vector<Change<T>>& changes) {
  for (const auto& change : changes) {
    T changed = base;
    change.apply(changed);
    EXPECT_FALSE(changed == base) << change.field;
    EXPECT_FALSE(base == changed) << change.field;
    EXPECT_NE(changed.hashValue(), base.hashValue()) << change.field;
  }
}

}  // namespace

// The changes are small: one second or half a second, one character, a case change, a trailing
// space, a sign flip, one entry more or less. Each must still tell the values apart, so equality
// and hashing may not round dates, fold case or trim text.
TEST(LiveActivityRecords, EveryFieldCountsInEqualityAndHash) {
  expectEveryChangeTellsValuesApart<Match>(
      sampleMatch(),
      {
          {"startTime", [](Match& m) { m.startTime = m.startTime.addingTimeInterval(1); }},
          {"endTime", [](Match& m) { m.endTime = m.endTime.addingTimeInterval(-0.5); }},
          {"title", [](Match& m) { m.title += "!"; }},
          {"roundsPlayed", [](Match& m) { ++m.roundsPlayed; }},
          {"totalRounds", [](Match& m) { --m.totalRounds; }},
          {"widgetUrl", [](Match& m) { m.widgetUrl = "kourtly://match/2"; }},
          {"leaderboard name", [](Match& m) { m.leaderboard[1].name = "Bea"; }},
          {"leaderboard points", [](Match& m) { m.leaderboard[0].points = 13; }},
          {"leaderboard longer",
           [](Match& m) {
             m.leaderboard.push_back({"Cai", 0});
           }},
          {"leaderboard shorter", [](Match& m) { m.leaderboard.pop_back(); }},
          {"leaderboard empty", [](Match& m) { m.leaderboard.clear(); }},
      });
  expectEveryChangeTellsValuesApart<Timer>(
      sampleTimer(),
      {
          {"timerEndTime", [](Timer& t) { t.timerEndTime = t.timerEndTime.addingTimeInterval(1); }},
          {"roundNumber", [](Timer& t) { t.roundNumber = -t.roundNumber; }},
          {"tournamentName", [](Timer& t) { t.tournamentName = "Club Cup "; }},
          {"widgetUrl", [](Timer& t) { t.widgetUrl.clear(); }},
      });
  expectEveryChangeTellsValuesApart<Entry>(Entry{"Ana", 12},
                                           {
                                               {"name", [](Entry& e) { e.name = "ana"; }},
                                               {"points", [](Entry& e) { e.points = INT64_MIN; }},
                                           });
}

// Rebuilds the expected hash by hand, which fixes the exact sequence of fed values. Any change to
// the feeding order breaks this test even if equal values still hash equally.
TEST(LiveActivityRecords, HashFeedsTheFieldsInOrderWithTheLeaderboardCount) {
  Match m = sampleMatch();
  Hasher expected;
  m.startTime.hash(expected);
  m.endTime.hash(expected);
  expected.combineText(m.title);
  expected.combine(m.roundsPlayed);
  expected.combine(m.totalRounds);
  expected.combineText(m.widgetUrl);
  // The leaderboard count, 2 for the sample, is fed as uint64_t before the entries.
  expected.combine(uint64_t{2});
  for (const auto& entry : m.leaderboard) {
    expected.combineText(entry.name);
    expected.combine(entry.points);
  }
  EXPECT_EQ(m.hashValue(), expected.finalize());

  Timer t = sampleTimer();
  Hasher timer;
  t.timerEndTime.hash(timer);
  timer.combine(t.roundNumber);
  timer.combineText(t.tournamentName);
  timer.combineText(t.widgetUrl);
  EXPECT_EQ(t.hashValue(), timer.finalize());
}

namespace {

// An encoder that notes every write by its path and fails the write numbered `failAt`.
class FailingEncoder final : public foundation::Encoder {
 public:
  // Shared by the top encoder and every container and nested encoder made from it. Write numbers
  // therefore count across the whole encoding, not per container.
  struct Log {
    std::vector<std::string> writes;
    // Zero-based number of the write that fails. SIZE_MAX lets every write succeed.
    size_t failAt;
  };
  // path is the prefix put before each key: empty at the top, and a field name plus element index
  // below it.
  FailingEncoder(std::shared_ptr<Log> log, std::string path)
      : log_(std::move(log)), path_(std::move(path)) {}

  std::unique_ptr<foundation::KeyedEncodingContainerBase> keyedContainer() override {
    return std::make_unique<Keyed>(log_, path_);
  }
  std::unique_ptr<foundation::UnkeyedEncodingContainerBase> unkeyedContainer() override {
    return std::make_unique<Unkeyed>(log_, path_);
  }
  std::unique_ptr<foundation::SingleValueEncodingContainerBase> singleValueContainer() override {
    return std::make_unique<Single>(log_, path_);
  }

  // The code 7 is what the tests compare against the returned error's code. This tells the
  // injected failure apart from any other error.
  enum class WriteFailure { failed = 7 };
  static foundation::Error failure() {
    return foundation::Error("Test", WriteFailure::failed, "the write failed");
  }

 private:
  class Keyed final : public foundation::KeyedEncodingContainerBase {
   public:
    Keyed(std::shared_ptr<Log> log, std::string path) : log_(std::move(log)), path_(path) {}
    ErrorOr<void> encodeString(std::string_view key, std::string_view) override {
      return write(key);
    }
    ErrorOr<void> encodeInt64(std::string_view key, int64_t) override { return write(key); }
    ErrorOr<void> encodeDouble(std::string_view key, double) override { return write(key); }
    ErrorOr<void> encodeBool(std::string_view key, bool) override { return write(key); }
    ErrorOr<void> encodeDate(std::string_view key, Date) override { return write(key); }
    // Appends the key with no separator, because the list encoder adds the index and a dot. For
    // example, leaderboard, then [0]., then name gives leaderboard[0].name.
    std::unique_ptr<foundation::Encoder> superEncoder(std::string_view key) override {
      return std::make_unique<FailingEncoder>(log_, path_ + std::string(key));
    }
    std::unique_ptr<foundation::UnkeyedEncodingContainerBase> nestedUnkeyedContainer(
        std::string_view key) override {
      return std::make_unique<Unkeyed>(log_, path_ + std::string(key));
    }

   private:
    ErrorOr<void> write(std::string_view key) {
      log_->writes.push_back(path_ + std::string(key));
      // size() - 1 is this write's zero-based number. The write is logged even when it fails, so
      // the log ends with the failing path.
      if (log_->writes.size() - 1 == log_->failAt) return failure();
      return {};
    }
    std::shared_ptr<Log> log_;
    std::string path_;
  };
  // A plain value at a list element (content states hold none).
  class Single final : public foundation::SingleValueEncodingContainerBase {
   public:
    // Logs its path alone, with no key, as the name of the write.
    Single(std::shared_ptr<Log> log, std::string path) : log_(std::move(log)), path_(path) {}
    ErrorOr<void> encodeString(std::string_view) override { return write(); }
    ErrorOr<void> encodeInt64(int64_t) override { return write(); }
    ErrorOr<void> encodeDouble(double) override { return write(); }
    ErrorOr<void> encodeBool(bool) override { return write(); }
    ErrorOr<void> encodeDate(Date) override { return write(); }

   private:
    ErrorOr<void> write() {
      log_->writes.push_back(path_);
      if (log_->writes.size() - 1 == log_->failAt) return failure();
      return {};
    }
    std::shared_ptr<Log> log_;
    std::string path_;
  };
  class Unkeyed final : public foundation::UnkeyedEncodingContainerBase {
   public:
    Unkeyed(std::shared_ptr<Log> log, std::string path) : log_(std::move(log)), path_(path) {}
    std::unique_ptr<foundation::Encoder> nestedEncoder() override {
      // Each nested encoder takes the next index, so elements are numbered from 0 in the order
      // they are encoded.
      return std::make_unique<FailingEncoder>(log_, path_ + "[" + std::to_string(count_++) + "].");
    }

   private:
    std::shared_ptr<Log> log_;
    std::string path_;
    size_t count_ = 0;
  };

  std::shared_ptr<Log> log_;
  std::string path_;
};

// For each write in turn, fails that write. It then checks that encoding returns the injected
// error and that the log holds exactly the writes up to and including that one, so no write
// follows a failure.
template <typename T>
void expectTheFirstFailedWriteEndsTheEncoding(const T& value,
                                              const std::vector<std::string>& allWrites) {
  for (size_t failAt = 0; failAt < allWrites.size(); ++failAt) {
    auto log = std::make_shared<FailingEncoder::Log>(FailingEncoder::Log{{}, failAt});
    FailingEncoder encoder(log, "");
    ErrorOr<void> result = value.encode(encoder);
    ASSERT_FALSE(result.has_value()) << allWrites[failAt];
    EXPECT_EQ(result.error().code(), FailingEncoder::failure().code());
    EXPECT_EQ(log->writes,
              std::vector<std::string>(allWrites.begin(), allWrites.begin() + failAt + 1))
        << "failing " << allWrites[failAt];
  }
  // SIZE_MAX is never reached, so every write succeeds and the log must equal the full list in
  // order.
  auto log = std::make_shared<FailingEncoder::Log>(FailingEncoder::Log{{}, SIZE_MAX});
  FailingEncoder encoder(log, "");
  EXPECT_TRUE(value.encode(encoder).has_value());
  EXPECT_EQ(log->writes, allWrites);
}

}  // namespace

// The sample match makes ten writes: six plain fields, then name and points for each of its two
// entries. The leaderboard itself makes no write; only its entries' fields are logged.
TEST(LiveActivityRecords, TheFirstWriteThatFailsEndsTheEncoding) {
  expectTheFirstFailedWriteEndsTheEncoding(
      sampleMatch(), {"startTime", "endTime", "title", "roundsPlayed", "totalRounds", "widgetUrl",
                      "leaderboard[0].name", "leaderboard[0].points", "leaderboard[1].name",
                      "leaderboard[1].points"});
  expectTheFirstFailedWriteEndsTheEncoding(
      sampleTimer(), {"timerEndTime", "roundNumber", "tournamentName", "widgetUrl"});
}
