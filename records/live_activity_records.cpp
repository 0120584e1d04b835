/*
 * Coding, equality and hashing for the two live-activity content states and the leaderboard entry.
 * Each key set maps to its JSON text through a table whose order must match the enum's declared
 * order, because a key's integer value indexes the table and a found index is cast back to the
 * key. Encoding writes fields in declaration order and stops at the first failed write. Decoding
 * reads them in the same order and stops at the first field that cannot be read. Equality compares
 * strings by canonical equivalence, and hashing feeds the same strings through combineText; the
 * tests check that equal values hash equally.
 */
#include "records/live_activity_records.h"

#include <array>

#include "platform/foundation/text.h"

using foundation::Decoder;
using foundation::Encoder;
using foundation::ErrorOr;
using foundation::Hasher;

namespace {

using MatchKeys = KourtAttributes::ContentState::CodingKeys;
using EntryKeys = KourtAttributes::LeaderboardEntry::CodingKeys;
using TimerKeys = TimerAttributes::ContentState::CodingKeys;

// Entry i is the text of the key declared i-th in ContentState::CodingKeys. Reordering either the
// enum or this table swaps key names in the coded form without any error.
constexpr std::array<std::string_view, 7> kMatchKeyTexts = {
    "startTime", "endTime", "title", "roundsPlayed", "totalRounds", "widgetUrl", "leaderboard"};
// Same index rule as above: name is 0 and points is 1.
constexpr std::array<std::string_view, 2> kEntryKeyTexts = {"name", "points"};
// Same index rule: timerEndTime is 0 and widgetUrl is 3.
constexpr std::array<std::string_view, 4> kTimerKeyTexts = {"timerEndTime", "roundNumber",
                                                            "tournamentName", "widgetUrl"};

// The first key of the set whose text equals `text` (canonical equivalence), in key order.
template <typename Key, size_t N>
std::optional<Key> keyNamed(const std::array<std::string_view, N>& texts, std::string_view text) {
  // A linear scan is enough for at most seven keys. The first match wins, so a duplicate text in a
  // table would hide the later key.
  for (size_t i = 0; i < N; ++i) {
    if (foundation::textEquals(texts[i], text)) return static_cast<Key>(i);
  }
  // Any text that equals no entry gives none, for example a different case, a trailing space or a
  // key from another set.
  return std::nullopt;
}

}  // namespace

// The attributes key sets declare no keys, so there is no key here to name.
std::string_view stringValue(KourtAttributes::CodingKeys) { return {}; }
std::string_view stringValue(TimerAttributes::CodingKeys) { return {}; }
// Example: MatchKeys::title has integer value 2 and maps to "title".
std::string_view stringValue(MatchKeys key) { return kMatchKeyTexts[static_cast<size_t>(key)]; }
std::string_view stringValue(EntryKeys key) { return kEntryKeyTexts[static_cast<size_t>(key)]; }
std::string_view stringValue(TimerKeys key) { return kTimerKeyTexts[static_cast<size_t>(key)]; }

// Each content-state key set looks its text up in its own table, so a text is only recognised in
// the set it belongs to.
template <>
std::optional<MatchKeys> codingKeyFromString<MatchKeys>(std::string_view text) {
  return keyNamed<MatchKeys>(kMatchKeyTexts, text);
}
template <>
std::optional<EntryKeys> codingKeyFromString<EntryKeys>(std::string_view text) {
  return keyNamed<EntryKeys>(kEntryKeyTexts, text);
}
template <>
std::optional<TimerKeys> codingKeyFromString<TimerKeys>(std::string_view text) {
  return keyNamed<TimerKeys>(kTimerKeyTexts, text);
}
// No text names a key of an attributes type, since these key sets are empty.
template <>
std::optional<KourtAttributes::CodingKeys> codingKeyFromString<KourtAttributes::CodingKeys>(
    std::string_view) {
  return std::nullopt;
}
template <>
std::optional<TimerAttributes::CodingKeys> codingKeyFromString<TimerAttributes::CodingKeys>(
    std::string_view) {
  return std::nullopt;
}

// ---- KourtAttributes.LeaderboardEntry --------------------------------------------------------

ErrorOr<void> KourtAttributes::LeaderboardEntry::encode(Encoder& encoder) const {
  // TRY returns the first failed write's error at once, so points is never written if name fails.
  auto container = encoder.container<CodingKeys>();
  TRY(container.encode(name, CodingKeys::name));
  TRY(container.encode(points, CodingKeys::points));
  return {};
}

ErrorOr<KourtAttributes::LeaderboardEntry> KourtAttributes::LeaderboardEntry::decode(
    Decoder& decoder) {
  // Fails if the value is not a keyed object. After that, each field is required: a missing or
  // null key fails the decode.
  auto container = TRY(decoder.container<CodingKeys>());
  LeaderboardEntry entry;
  entry.name = TRY(container.decode<std::string>(CodingKeys::name));
  entry.points = TRY(container.decode<int64_t>(CodingKeys::points));
  return entry;
}

// Names compare by canonical equivalence, so a precomposed accent and a base letter plus combining
// accent are the same name. Points compare exactly.
bool KourtAttributes::LeaderboardEntry::operator==(const LeaderboardEntry& other) const {
  return foundation::textEquals(name, other.name) && points == other.points;
}

// Must stay in step with operator==: the name goes through combineText so that canonically
// equivalent names hash alike.
void KourtAttributes::LeaderboardEntry::hash(Hasher& hasher) const {
  hasher.combineText(name);
  hasher.combine(points);
}

// Uses a fresh Hasher each time, so the result depends only on this entry's fields.
uint64_t KourtAttributes::LeaderboardEntry::hashValue() const {
  Hasher hasher;
  hash(hasher);
  return hasher.finalize();
}

// ---- KourtAttributes.ContentState -------------------------------------------------------------

ErrorOr<void> KourtAttributes::ContentState::encode(Encoder& encoder) const {
  // The order of these calls is both the key order of the coded object and the order of the
  // writes. The tests compare the whole text, so reordering them changes the coded form.
  auto container = encoder.container<CodingKeys>();
  TRY(container.encode(startTime, CodingKeys::startTime));
  TRY(container.encode(endTime, CodingKeys::endTime));
  TRY(container.encode(title, CodingKeys::title));
  TRY(container.encode(roundsPlayed, CodingKeys::roundsPlayed));
  TRY(container.encode(totalRounds, CodingKeys::totalRounds));
  TRY(container.encode(widgetUrl, CodingKeys::widgetUrl));
  TRY(container.encode(leaderboard, CodingKeys::leaderboard));
  return {};
}

// Reads fields in coding order, so the error names the first field that fails in that order. For
// example, a timer state decoded as a match fails on startTime.
ErrorOr<KourtAttributes::ContentState> KourtAttributes::ContentState::decode(Decoder& decoder) {
  auto container = TRY(decoder.container<CodingKeys>());
  ContentState state;
  state.startTime = TRY(container.decode<foundation::Date>(CodingKeys::startTime));
  state.endTime = TRY(container.decode<foundation::Date>(CodingKeys::endTime));
  state.title = TRY(container.decode<std::string>(CodingKeys::title));
  state.roundsPlayed = TRY(container.decode<int64_t>(CodingKeys::roundsPlayed));
  state.totalRounds = TRY(container.decode<int64_t>(CodingKeys::totalRounds));
  state.widgetUrl = TRY(container.decode<std::string>(CodingKeys::widgetUrl));
  // Each element decodes through LeaderboardEntry::decode. One bad entry fails the whole state,
  // and the error path carries the entry's index.
  state.leaderboard = TRY(container.decode<std::vector<LeaderboardEntry>>(CodingKeys::leaderboard));
  return state;
}

// Dates compare with Date's ==, and strings by canonical equivalence, matching how hash() feeds
// them.
bool KourtAttributes::ContentState::operator==(const ContentState& other) const {
  // Field order; std::vector compares counts first, then entry by entry.
  return startTime == other.startTime && endTime == other.endTime &&
         foundation::textEquals(title, other.title) && roundsPlayed == other.roundsPlayed &&
         totalRounds == other.totalRounds && foundation::textEquals(widgetUrl, other.widgetUrl) &&
         leaderboard == other.leaderboard;
}

// Feeds the fields in coding order and ends with the leaderboard. Widening the count to uint64_t
// makes the fed type independent of size_t's width.
void KourtAttributes::ContentState::hash(Hasher& hasher) const {
  startTime.hash(hasher);
  endTime.hash(hasher);
  hasher.combineText(title);
  hasher.combine(roundsPlayed);
  hasher.combine(totalRounds);
  hasher.combineText(widgetUrl);
  hasher.combine(static_cast<uint64_t>(leaderboard.size()));
  for (const auto& entry : leaderboard) entry.hash(hasher);
}

uint64_t KourtAttributes::ContentState::hashValue() const {
  Hasher hasher;
  hash(hasher);
  return hasher.finalize();
}

// ---- Attributes types -----------------------------------------------------------------------

ErrorOr<void> KourtAttributes::encode(Encoder& encoder) const {
  // Opening the container alone yields an empty object, {}, in JSON. No field is written.
  encoder.container<CodingKeys>();  // An empty keyed container.
  return {};
}

// Ignores the decoder entirely, so any JSON value decodes, even null or a number.
ErrorOr<KourtAttributes> KourtAttributes::decode(Decoder&) { return KourtAttributes{}; }

// Like KourtAttributes::encode: an empty keyed container and no writes.
ErrorOr<void> TimerAttributes::encode(Encoder& encoder) const {
  encoder.container<CodingKeys>();
  return {};
}

// Ignores its input in the same way, so any JSON value decodes.
ErrorOr<TimerAttributes> TimerAttributes::decode(Decoder&) { return TimerAttributes{}; }

// ---- TimerAttributes.ContentState -------------------------------------------------------------

ErrorOr<void> TimerAttributes::ContentState::encode(Encoder& encoder) const {
  // Fields are written in declaration order and the first failed write ends the encoding.
  auto container = encoder.container<CodingKeys>();
  TRY(container.encode(timerEndTime, CodingKeys::timerEndTime));
  TRY(container.encode(roundNumber, CodingKeys::roundNumber));
  TRY(container.encode(tournamentName, CodingKeys::tournamentName));
  TRY(container.encode(widgetUrl, CodingKeys::widgetUrl));
  return {};
}

// Every field is required and is read in order. A failure names the first field that cannot be
// read.
ErrorOr<TimerAttributes::ContentState> TimerAttributes::ContentState::decode(Decoder& decoder) {
  auto container = TRY(decoder.container<CodingKeys>());
  ContentState state;
  state.timerEndTime = TRY(container.decode<foundation::Date>(CodingKeys::timerEndTime));
  state.roundNumber = TRY(container.decode<int64_t>(CodingKeys::roundNumber));
  state.tournamentName = TRY(container.decode<std::string>(CodingKeys::tournamentName));
  state.widgetUrl = TRY(container.decode<std::string>(CodingKeys::widgetUrl));
  return state;
}

// The integer compares exactly; both strings compare by canonical equivalence.
bool TimerAttributes::ContentState::operator==(const ContentState& other) const {
  return timerEndTime == other.timerEndTime && roundNumber == other.roundNumber &&
         foundation::textEquals(tournamentName, other.tournamentName) &&
         foundation::textEquals(widgetUrl, other.widgetUrl);
}

// Has no list, so no count is fed; the four fields go in coding order.
void TimerAttributes::ContentState::hash(Hasher& hasher) const {
  timerEndTime.hash(hasher);
  hasher.combine(roundNumber);
  hasher.combineText(tournamentName);
  hasher.combineText(widgetUrl);
}

// Fresh Hasher per call, as for the match state.
uint64_t TimerAttributes::ContentState::hashValue() const {
  Hasher hasher;
  hash(hasher);
  return hasher.finalize();
}
