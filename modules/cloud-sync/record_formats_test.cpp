/*
 * Tests request decoding, the pull answer's encoding and the record-type mapping. Each bad request
 * is checked against the exact rejection code and the decoder's localized description. Push and
 * pull requests are shown to decode, with no table when "changes" is not an object. The
 * hand-written pull answer is compared byte for byte with the coder's text, over awkward strings
 * and timestamps.
 */
#include "modules/cloud-sync/record_formats.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cloud_sync {
namespace {

// These are the decoder's descriptions for a missing or null value and for a value of the wrong
// type. The apostrophes are U+2019, so the expected strings must use that character and not an
// ASCII quote.
constexpr const char* kMissing = "The data couldn\u2019t be read because it is missing.";
constexpr const char* kCorrupt =
    "The data couldn\u2019t be read because it isn\u2019t in the correct format.";

using moduleframework::Rejection;

// Only the rejection is kept, so a text that decodes yields nullopt.
template <typename Request>
std::optional<Rejection> rejectionOf(std::string_view text) {
  auto decoded = decodeRequest<Request>(text);
  if (!decoded) return decoded.error();
  return std::nullopt;
}

TEST(RecordFormatsTest, EveryDecodingFailureRejectsWithTheDecodersDescription) {
  struct Case {
    const char* text;
    const char* description;
  };
  // The cases cover wrong top-level types, a missing, null or mistyped lastPulledAt, and faults at
  // each depth of the table. A null where a value is required reports "missing", not "incorrect
  // format".
  const Case push[] = {
      {"not json", kCorrupt},
      {"[]", kCorrupt},
      {"\"text\"", kCorrupt},
      {R"({"lastPulledAt":0})", kMissing},
      {R"({"changes":{}})", kMissing},
      {R"({"changes":{},"lastPulledAt":null})", kMissing},
      {R"({"changes":{},"lastPulledAt":"0"})", kCorrupt},
      {R"({"changes":{"modifications":null},"lastPulledAt":0})", kMissing},
      {R"({"changes":{"modifications":[]},"lastPulledAt":0})", kCorrupt},
      {R"({"changes":{"modifications":{"created":[],"updated":[]}},"lastPulledAt":0})", kMissing},
      {R"({"changes":{"modifications":{"created":{},"updated":[],"deleted":[]}},"lastPulledAt":0})",
       kCorrupt},
      {R"({"changes":{"modifications":{"created":[{"id":"a"}],"updated":[],"deleted":[]}},)"
       R"("lastPulledAt":0})",
       kMissing},
      {R"({"changes":{"modifications":{"created":[],"updated":[{"id":1,"json_data":""}],)"
       R"("deleted":[]}},"lastPulledAt":0})",
       kCorrupt},
      {R"({"changes":{"modifications":{"created":[],"updated":[],"deleted":["a",null]}},)"
       R"("lastPulledAt":0})",
       kMissing},
      {R"({"changes":{"modifications":{"created":[],"updated":[],"deleted":[7]}},)"
       R"("lastPulledAt":0})",
       kCorrupt},
  };
  for (const auto& c : push) {
    SCOPED_TRACE(c.text);
    auto rejection = rejectionOf<PushRecordRequest>(c.text);
    // ASSERT returns from the test, so a case that unexpectedly decodes ends the loop before the
    // empty optional is dereferenced.
    ASSERT_TRUE(rejection.has_value());
    EXPECT_EQ(*rejection, (Rejection{"ERR_DECODE_JSON", c.description}));
  }
  // The cases include empty or unfinished text, fractional and out-of-range schema versions, and
  // strings or booleans where numbers are required.
  const Case pull[] = {
      {"", kCorrupt},
      {"{", kCorrupt},
      {"5", kCorrupt},
      {R"({"lastPulledAt":null,"schemaVersion":1})", kMissing},
      {R"({"lastPulledAt":0})", kMissing},
      {R"({"schemaVersion":1})", kMissing},
      {R"({"lastPulledAt":0,"schemaVersion":2.5})", kCorrupt},
      {R"({"lastPulledAt":0,"schemaVersion":9223372036854775808})", kCorrupt},
      {R"({"lastPulledAt":0,"schemaVersion":"2"})", kCorrupt},
      {R"({"lastPulledAt":true,"schemaVersion":2})", kCorrupt},
  };
  for (const auto& c : pull) {
    SCOPED_TRACE(c.text);
    auto rejection = rejectionOf<PullRecordRequest>(c.text);
    ASSERT_TRUE(rejection.has_value());
    EXPECT_EQ(*rejection, (Rejection{"ERR_DECODE_JSON", c.description}));
  }
  // A NUL byte after the request is not JSON, as " x" in its place is not.
  for (const std::string& tail : {std::string("\0x", 2), std::string(" x")}) {
    // The explicit length keeps the NUL byte, where a plain literal would stop at it.
    SCOPED_TRACE(tail);
    // Text after a complete object makes the whole request corrupt rather than being ignored.
    auto pulled = rejectionOf<PullRecordRequest>(R"({"lastPulledAt":0,"schemaVersion":1})" + tail);
    ASSERT_TRUE(pulled.has_value());
    EXPECT_EQ(*pulled, (Rejection{"ERR_DECODE_JSON", kCorrupt}));
    auto pushed = rejectionOf<PushRecordRequest>(R"({"changes":{},"lastPulledAt":0})" + tail);
    ASSERT_TRUE(pushed.has_value());
    EXPECT_EQ(*pushed, (Rejection{"ERR_DECODE_JSON", kCorrupt}));
  }
}

TEST(RecordFormatsTest, WhatDecodes) {
  // Any value under "changes" that is not an object, null among them, carries no table; unknown
  // keys are ignored.
  for (const char* text :
       {R"({"changes":{},"lastPulledAt":0})", R"({"changes":[],"lastPulledAt":1.5})",
        R"({"changes":3,"lastPulledAt":0,"extra":null})", R"({"changes":null,"lastPulledAt":0})",
        R"({"changes":{"other":{}},"lastPulledAt":0})"}) {
    auto decoded = decodeRequest<PushRecordRequest>(text);
    ASSERT_TRUE(decoded.has_value()) << text;
    EXPECT_FALSE(decoded->changes.modifications.has_value()) << text;
  }
  // The unknown "more" key inside the row is ignored, and json_data keeps its escaped text,
  // unparsed.
  auto push = decodeRequest<PushRecordRequest>(
      R"({"changes":{"modifications":{"created":[{"id":"a","json_data":"{\"x\":1}","more":0}],)"
      R"("updated":[],"deleted":["b"]}},"lastPulledAt":0})");
  ASSERT_TRUE(push.has_value());
  const auto& table = *push->changes.modifications;
  EXPECT_EQ(table.created, (std::vector<GenericEntry>{{"a", "{\"x\":1}"}}));
  EXPECT_EQ(table.deleted, std::vector<std::string>{"b"});

  auto pull =
      decodeRequest<PullRecordRequest>(R"({"lastPulledAt":1700000000.25,"schemaVersion":2})");
  ASSERT_TRUE(pull.has_value());
  // 1700000000.25 is exactly representable as a double, so exact equality holds.
  EXPECT_EQ(pull->lastPulledAt, 1700000000.25);
  EXPECT_EQ(pull->schemaVersion, 2);
}

TEST(RecordFormatsTest, TextThatIsNotUtf8CannotBecomeData) {
  // A lone high surrogate written as WTF-8 is not valid UTF-8, so the request is refused before
  // parsing, with ERR_INVALID_JSON rather than a decode error.
  std::string unpaired =
      foundation::wtf8FromUtf16(u"{\"lastPulledAt\":0,\"schemaVersion\":1,\"x\":\"\xD800\"}");
  EXPECT_EQ(rejectionOf<PullRecordRequest>(unpaired),
            (Rejection{"ERR_INVALID_JSON", "Could not convert payload to Data"}));
  // The byte 0xFF never occurs in UTF-8, so this also fails before parsing.
  EXPECT_EQ(rejectionOf<PushRecordRequest>(std::string("\xff{}")),
            (Rejection{"ERR_INVALID_JSON", "Could not convert payload to Data"}));
}

TEST(RecordFormatsTest, AnAnswerAlwaysCarriesEveryTable) {
  // The empty braces give a payload with no table, yet the text still names "modifications" with
  // three empty lists.
  auto empty = foundation::JSONEncoder().encode(PullRecordResponse{1700000000.5, {}});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty,
            R"({"timestamp":1700000000.5,"changes":{"modifications":{"created":[],"updated":[],)"
            R"("deleted":[]}}})");
  DBChangesPayload changes;
  // The three parts are created (empty), updated (one row "a" with empty data) and deleted (the id
  // "b").
  EXPECT_TRUE(changes.setTable("modifications", {{}, {{"a", ""}}, {"b"}}));
  // Table names are case-sensitive, so the record type's spelling is refused.
  EXPECT_FALSE(changes.setTable("Modifications", {}));
  auto full = foundation::JSONEncoder().encode(PullRecordResponse{2, changes});
  ASSERT_TRUE(full.has_value());
  // Decoding the coder's own text gives back an equal payload.
  auto back = foundation::JSONDecoder().decode<PullRecordResponse>(*full);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->changes, changes);
}

// The pull's answer is written by its own writer, byte for byte as the coder writes it, whatever
// the ids and rows hold.
TEST(RecordFormatsTest, ThePullAnswerIsWrittenAsTheCoderWritesIt) {
  // The strings cover the empty string, quotes and backslashes, control characters, an embedded
  // NUL (hence the explicit length 10), multi-byte UTF-8 and JSON text that needs re-escaping.
  const std::string odd[] = {"",
                             "plain",
                             "quote \" and backslash \\ and slash /",
                             "tab\tline\nreturn\r\b\f",
                             std::string("nul\0and\x01\x1f\x7f", 10),
                             "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
                             "{\"n\":1,\"s\":\"\\u00e9\"}"};
  TableChangeset<GenericEntry> rows;
  for (size_t i = 0; i < std::size(odd); ++i) {
    // The id and json_data are paired in reverse order, so every row mixes two different strings;
    // the middle row pairs a string with itself.
    rows.updated.push_back({odd[i], odd[std::size(odd) - 1 - i]});
    rows.deleted.push_back(odd[i]);
  }
  DBChangesPayload full;
  full.setTable("modifications", rows);
  DBChangesPayload oneEach;
  oneEach.setTable("modifications", {{}, {{"a", "b"}}, {"c"}});
  // These timestamps cover a zero, an integer, a long fraction, a negative value and a large
  // exponent, where number formatting could differ.
  for (double timestamp : {0.0, 1700000000.0, 1700000000.123456, -1.5, 1e300}) {
    for (const DBChangesPayload& changes : {DBChangesPayload{}, oneEach, full}) {
      PullRecordResponse response{timestamp, changes};
      auto coded = foundation::JSONEncoder().encode(response);
      ASSERT_TRUE(coded.has_value());
      // The coder's text is taken first because encodePullResponse empties the rows it is given.
      auto written = encodePullResponse(std::move(response));
      ASSERT_TRUE(written.has_value());
      EXPECT_EQ(*written, *coded);
    }
  }
  // NaN is not finite, so the writer fails just as the encoder does.
  EXPECT_FALSE(encodePullResponse(PullRecordResponse{std::nan(""), full}).has_value());
}

TEST(RecordFormatsTest, RecordTypesAndTables) {
  EXPECT_EQ(recordTypeFromRawValue("Modifications"), CKRecordType::modifications);
  EXPECT_EQ(recordTypeFromRawValue("modifications"), std::nullopt);
  EXPECT_EQ(recordTypeFromRawValue(""), std::nullopt);
  // Exactly one synced table exists, so the entry checked below is the only one.
  ASSERT_EQ(recordTypeByTable().size(), 1u);
  EXPECT_EQ(recordTypeByTable().begin()->first, "modifications");
  EXPECT_EQ(rawValue(recordTypeByTable().begin()->second), "Modifications");
}

}  // namespace
}  // namespace cloud_sync
