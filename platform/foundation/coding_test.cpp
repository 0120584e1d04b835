/*
 * Tests the JSON coder through two small keyed types: Sample holds one value of each plain kind
 * under the Keys set, and Names holds a list of strings. Each test decodes or encodes text with
 * JSONDecoder or JSONEncoder, then checks whether it succeeded and what the error's descriptions
 * say. The cases pin down which number texts read as a whole int64, that deep nesting and stray
 * trailing bytes are refused, that booleans and dates accept only their own JSON kinds, and that
 * an error names the path of the failing value.
 */
#include <gtest/gtest.h>

#include "platform/foundation/json_coding.h"

using namespace foundation;

namespace {

// An error's code is a case of its domain's enum; a bare number does not compile.
static_assert(std::is_constructible_v<Error, std::string, CocoaError, std::string>);
static_assert(!std::is_constructible_v<Error, std::string, int, std::string>);

enum class Keys { count, ratio, flag, when };
// The keyed containers find this through argument-dependent lookup; the final return is reached
// only for a value outside the four enumerators.
std::string_view stringValue(Keys k) {
  switch (k) {
    case Keys::count:
      return "count";
    case Keys::ratio:
      return "ratio";
    case Keys::flag:
      return "flag";
    case Keys::when:
      return "when";
  }
  return {};
}

struct Sample {
  int64_t count = 0;
  double ratio = 0;
  bool flag = false;
  Date when;
  ErrorOr<void> encode(Encoder& e) const {
    auto c = e.container<Keys>();
    TRY(c.encode(count, Keys::count));
    TRY(c.encode(ratio, Keys::ratio));
    TRY(c.encode(flag, Keys::flag));
    TRY(c.encode(when, Keys::when));
    return {};
  }
  // Every key is required and TRY returns the first failure, so one bad field fails the whole
  // decode.
  static ErrorOr<Sample> decode(Decoder& d) {
    auto c = TRY(d.container<Keys>());
    Sample s;
    s.count = TRY(c.decode<int64_t>(Keys::count));
    s.ratio = TRY(c.decode<double>(Keys::ratio));
    s.flag = TRY(c.decode<bool>(Keys::flag));
    s.when = TRY(c.decode<Date>(Keys::when));
    return s;
  }
};

}  // namespace

// Acceptance depends on the exact number the text writes, not on how it rounds:
// "-92233720368547758.08e2" is -92233720368547758.08 times 100, which is exactly INT64_MIN, so it
// reads, while "9223372036854775808.0" is one past INT64_MAX and is refused.
TEST(JsonCoding, Int64ReadsOnlyWholeNumbersInRange) {
  struct Case {
    const char* count;
    bool ok;
    int64_t value;
  } cases[] = {
      {"2", true, 2},
      {"2.0", true, 2},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775807", true, INT64_MAX},
      {"1e2", true, 100},
      {"-0.0", true, 0},
      // Decided on the number's text, not on its rounding to a double.
      {"9223372036854775807.0", true, INT64_MAX},
      {"-9223372036854775808.0", true, INT64_MIN},
      {"-92233720368547758.08e2", true, INT64_MIN},
      {"2.5", false, 0},
      {"2.0000000000000000001", false, 0},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"9223372036854775808.0", false, 0},
      {"-9223372036854775809.0", false, 0},
      {"1e19", false, 0},
      {"-1e19", false, 0},
      {"1e-400", false, 0},
      {"123456789012345678901234567890", false, 0},
      {"\"2\"", false, 0},
      {"true", false, 0},
  };
  for (const auto& c : cases) {
    // Only the count varies; the other three fields are always valid, so any failure comes from
    // the count text.
    std::string text =
        std::string("{\"count\":") + c.count + ",\"ratio\":0.5,\"flag\":true,\"when\":1}";
    auto result = JSONDecoder().decode<Sample>(text);
    EXPECT_EQ(result.has_value(), c.ok) << c.count;
    if (c.ok && result) {
      EXPECT_EQ(result->count, c.value);
    }
    // A refused count must report the corrupt-data description, and its debug description must
    // name the key "count".
    if (!c.ok && !result) {
      EXPECT_EQ(result.error().localizedDescription(),
                "The data couldn\u2019t be read because it isn\u2019t in the correct format.");
      EXPECT_NE(result.error().debugDescription().find("count"), std::string::npos);
    }
  }
}

TEST(JsonCoding, DeepNestingIsRefusedAtParseTime) {
  // The 100000 opening brackets are far past the 512-level limit that the expected message names.
  std::string deep = "{\"count\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  auto result = JSONDecoder().decode<Sample>(deep);
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().debugDescription().find("nested more than 512 levels"),
            std::string::npos)
      << result.error().debugDescription();
}

TEST(JsonCoding, ANulByteAfterOrInsideTheTextIsNotJson) {
  const std::string valid = R"({"count":1,"ratio":1,"flag":false,"when":0})";
  ASSERT_TRUE(JSONDecoder().decode<Sample>(valid).has_value());
  // The four texts are a NUL then "x" after valid JSON, a lone trailing NUL, a trailing " x", and
  // a raw NUL inside the string of an extra key "n"; each must be refused as malformed.
  for (const std::string& text :
       {valid + std::string("\0x", 2), valid + std::string(1, '\0'), valid + " x",
        std::string(R"({"count":1,"ratio":1,"flag":false,"when":0,"n":")") + std::string(1, '\0') +
            "\"}"}) {
    auto result = JSONDecoder().decode<Sample>(text);
    ASSERT_FALSE(result.has_value()) << text.size();
    EXPECT_EQ(result.error().localizedDescription(),
              "The data couldn\u2019t be read because it isn\u2019t in the correct format.")
        << result.error().debugDescription();
  }
}

TEST(JsonCoding, BooleansAndDatesAreStrict) {
  // A number in place of a boolean is refused.
  auto boolAsNumber = JSONDecoder().decode<Sample>(R"({"count":1,"ratio":1,"flag":1,"when":0})");
  EXPECT_FALSE(boolAsNumber.has_value());
  auto decoded = JSONDecoder().decode<Sample>(R"({"count":1,"ratio":1,"flag":false,"when":60.5})");
  ASSERT_TRUE(decoded.has_value());
  // 60.5 seconds after the reference date, plus 978307200, gives 978307260.5 seconds since 1970.
  EXPECT_EQ(decoded->when.timeIntervalSince1970(), 978307260.5);
}

TEST(JsonCoding, NonFiniteNumbersFailToEncode) {
  Sample s;
  // A NaN cannot be written as JSON, so encoding fails, and the error's debug description names
  // the key "ratio".
  s.ratio = std::numeric_limits<double>::quiet_NaN();
  auto result = JSONEncoder().encode(s);
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().debugDescription().find("ratio"), std::string::npos);
}

enum class NameKeys { names };
std::string_view stringValue(NameKeys) { return "names"; }

struct Names {
  std::vector<std::string> names;
  ErrorOr<void> encode(Encoder& e) const {
    return e.container<NameKeys>().encode(names, NameKeys::names);
  }
  static ErrorOr<Names> decode(Decoder& d) {
    auto c = TRY(d.container<NameKeys>());
    return Names{TRY(c.decode<std::vector<std::string>>(NameKeys::names))};
  }
};

TEST(JsonCoding, ListsOfPlainValuesCodeTheirElements) {
  // The inner quote of the second element must come out escaped, and decoding must restore it
  // unchanged.
  auto text = JSONEncoder().encode(Names{{"a", "\"b\""}});
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"({"names":["a","\"b\""]})");
  auto decoded = JSONDecoder().decode<Names>(*text);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->names, (std::vector<std::string>{"a", "\"b\""}));

  // A null or a number as the second element fails its string read, and the error path names that
  // element as "names[1]".
  for (const char* bad : {R"({"names":["a",null]})", R"({"names":["a",1]})"}) {
    auto refused = JSONDecoder().decode<Names>(bad);
    ASSERT_FALSE(refused.has_value()) << bad;
    EXPECT_NE(refused.error().debugDescription().find("names[1]"), std::string::npos)
        << refused.error().debugDescription();
  }
}
