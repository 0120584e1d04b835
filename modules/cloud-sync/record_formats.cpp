/*
 * Builds and reads the push and pull texts. Each struct's encode writes its keys through a keyed
 * container in a fixed order, and its decode reads them back, stopping through TRY at the first
 * missing or mistyped key. DBChangesPayload is the one type that accepts a value that is not an
 * object, taking it as a payload without tables. encodePullResponse writes most of the answer
 * itself: it measures the text first, then writes it while emptying the row vectors, so it must
 * keep the coder's key order and string escaping. The record-type helpers map the one synced table
 * to its cloud record type and back.
 */
#include "modules/cloud-sync/record_formats.h"

#include "platform/foundation/json_text.h"

namespace cloud_sync {

using foundation::Decoder;
using foundation::Encoder;
using foundation::ErrorOr;

std::string_view stringValue(GenericEntry::CodingKeys key) {
  // There are only two keys, so any key other than id maps to "json_data".
  return key == GenericEntry::CodingKeys::id ? "id" : "json_data";
}

ErrorOr<void> GenericEntry::encode(Encoder& encoder) const {
  auto c = encoder.container<CodingKeys>();
  TRY(c.encode(id, CodingKeys::id));
  return c.encode(json_data, CodingKeys::json_data);
}

ErrorOr<GenericEntry> GenericEntry::decode(Decoder& decoder) {
  auto c = TRY(decoder.container<CodingKeys>());
  GenericEntry entry;
  entry.id = TRY(c.decode<std::string>(CodingKeys::id));
  entry.json_data = TRY(c.decode<std::string>(CodingKeys::json_data));
  return entry;
}

std::string_view stringValue(TableChangesetKeys key) {
  switch (key) {
    case TableChangesetKeys::created:
      return "created";
    case TableChangesetKeys::updated:
      return "updated";
    case TableChangesetKeys::deleted:
      return "deleted";
  }
  // Reached only for a value outside the three enumerators.
  return {};
}

std::string_view stringValue(DBChangesPayload::CodingKeys) { return "modifications"; }

void DBChangesPayload::forEachMember(
    const std::function<void(std::string_view, const TableChangeset<GenericEntry>*)>& visit) const {
  // An absent table is passed as null, so callers such as encodePullResponse still get the
  // member's name and can write it with empty lists.
  visit(stringValue(CodingKeys::modifications), modifications ? &*modifications : nullptr);
}

void DBChangesPayload::forEachMember(
    const std::function<void(std::string_view, TableChangeset<GenericEntry>*)>& visit) {
  // This mutable overload lets encodePullResponse move rows out and free them as it writes.
  visit(stringValue(CodingKeys::modifications), modifications ? &*modifications : nullptr);
}

bool DBChangesPayload::setTable(std::string_view table, TableChangeset<GenericEntry> changeset) {
  // Names match exactly, so "Modifications", the record type's spelling, is refused.
  if (table != stringValue(CodingKeys::modifications)) return false;
  modifications = std::move(changeset);
  return true;
}

ErrorOr<void> DBChangesPayload::encode(Encoder& encoder) const {
  auto c = encoder.container<CodingKeys>();
  // An absent table is written as empty created, updated and deleted lists, so an encoded payload
  // always names every table.
  return c.encode(modifications.value_or(TableChangeset<GenericEntry>{}),
                  CodingKeys::modifications);
}

ErrorOr<DBChangesPayload> DBChangesPayload::decode(Decoder& decoder) {
  DBChangesPayload payload;
  // A value that is not an object carries no table: it is accepted and not examined.
  auto c = decoder.container<CodingKeys>();
  if (!c) return payload;
  // A missing key also means no table, but a present value that is not a complete changeset fails
  // the whole decode, null included.
  if (c->contains(CodingKeys::modifications)) {
    payload.modifications = TRY(c->decode<TableChangeset<GenericEntry>>(CodingKeys::modifications));
  }
  return payload;
}

std::string_view stringValue(PushRecordRequest::CodingKeys key) {
  return key == PushRecordRequest::CodingKeys::changes ? "changes" : "lastPulledAt";
}

std::string_view stringValue(PullRecordRequest::CodingKeys key) {
  return key == PullRecordRequest::CodingKeys::lastPulledAt ? "lastPulledAt" : "schemaVersion";
}

std::string_view stringValue(PullRecordResponse::CodingKeys key) {
  return key == PullRecordResponse::CodingKeys::timestamp ? "timestamp" : "changes";
}

ErrorOr<void> PushRecordRequest::encode(Encoder& encoder) const {
  auto c = encoder.container<CodingKeys>();
  TRY(c.encode(changes, CodingKeys::changes));
  return c.encode(lastPulledAt, CodingKeys::lastPulledAt);
}

ErrorOr<PushRecordRequest> PushRecordRequest::decode(Decoder& decoder) {
  auto c = TRY(decoder.container<CodingKeys>());
  PushRecordRequest request;
  // Like any other value that is not an object, a null under "changes" carries no table.
  if (!c.decodeNil(CodingKeys::changes)) {
    request.changes = TRY(c.decode<DBChangesPayload>(CodingKeys::changes));
  }
  // This key is required even though the push ignores it, so a missing or null value rejects the
  // request.
  request.lastPulledAt = TRY(c.decode<double>(CodingKeys::lastPulledAt));
  return request;
}

ErrorOr<void> PullRecordRequest::encode(Encoder& encoder) const {
  auto c = encoder.container<CodingKeys>();
  TRY(c.encode(lastPulledAt, CodingKeys::lastPulledAt));
  return c.encode(schemaVersion, CodingKeys::schemaVersion);
}

ErrorOr<PullRecordRequest> PullRecordRequest::decode(Decoder& decoder) {
  auto c = TRY(decoder.container<CodingKeys>());
  PullRecordRequest request;
  request.lastPulledAt = TRY(c.decode<double>(CodingKeys::lastPulledAt));
  // Decoding into int64_t rejects fractions and out-of-range values, for example 2.5 or
  // 9223372036854775808.
  request.schemaVersion = TRY(c.decode<int64_t>(CodingKeys::schemaVersion));
  return request;
}

ErrorOr<void> PullRecordResponse::encode(Encoder& encoder) const {
  auto c = encoder.container<CodingKeys>();
  TRY(c.encode(timestamp, CodingKeys::timestamp));
  return c.encode(changes, CodingKeys::changes);
}

ErrorOr<PullRecordResponse> PullRecordResponse::decode(Decoder& decoder) {
  auto c = TRY(decoder.container<CodingKeys>());
  PullRecordResponse response;
  response.timestamp = TRY(c.decode<double>(CodingKeys::timestamp));
  // There is no null check here: any value that is not an object, null included, reaches
  // DBChangesPayload::decode and becomes a payload without tables.
  response.changes = TRY(c.decode<DBChangesPayload>(CodingKeys::changes));
  return response;
}

namespace {

// Appends the rows as the elements of a JSON list, freeing each row once written.
template <typename Row, typename Write>
void appendList(std::string& out, std::vector<Row>& rows, Write write) {
  out += '[';
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) out += ',';
    write(out, rows[i]);
    // Each row is replaced by an empty one as soon as it is written, so its strings are freed and
    // the rows and the growing text never both hold the whole answer.
    rows[i] = Row();
  }
  out += ']';
  // Swapping with an empty vector also releases the capacity, which clear() would keep.
  std::vector<Row>().swap(rows);
}

void appendEntry(std::string& out, const GenericEntry& entry) {
  out += "{\"id\":";
  foundation::appendJSONString(out, entry.id);
  out += ",\"json_data\":";
  foundation::appendJSONString(out, entry.json_data);
  out += '}';
}

// A deleted row is written as its bare id, as a JSON string.
void appendId(std::string& out, const std::string& id) { foundation::appendJSONString(out, id); }

}  // namespace

ErrorOr<std::string> encodePullResponse(PullRecordResponse&& response) {
  // The number as the coder writes it; the rest of the text is written here, key by key, in the
  // coder's order and with its string writer.
  std::string timestamp = TRY(foundation::JSONEncoder().encode(response.timestamp));
  // This is the text an absent table is written as, the same text the coder produces for an empty
  // TableChangeset.
  constexpr std::string_view kEmptyLists = "{\"created\":[],\"updated\":[],\"deleted\":[]}";
  // These are the fixed characters of the outer object, 27 of them, plus the coded number; a
  // timestamp written as "2" gives 28 before any tables are counted.
  size_t size = std::string_view("{\"timestamp\":,\"changes\":{}}").size() + timestamp.size();
  response.changes.forEachMember(
      [&](std::string_view name, const TableChangeset<GenericEntry>* table) {
        // The extra 2 covers the colon after the name and a comma before another member. Every
        // table is counted at least as its empty lists, which already includes its braces, keys
        // and brackets.
        size += foundation::appendedJSONStringLength(name) + 2 + kEmptyLists.size();
        if (!table) return;
        for (const auto* rows : {&table->created, &table->updated}) {
          for (const auto& entry : *rows) {
            size += std::string_view("{\"id\":,\"json_data\":},").size() +
                    foundation::appendedJSONStringLength(entry.id) +
                    foundation::appendedJSONStringLength(entry.json_data);
          }
        }
        // Each id counts one comma, and each entry above does too, so a list may be over-counted
        // by one comma. This only over-reserves.
        for (const auto& id : table->deleted) size += foundation::appendedJSONStringLength(id) + 1;
      });
  std::string text;
  // Reserving once means the text never reallocates and copies itself while it grows.
  text.reserve(size);
  text += "{\"timestamp\":";
  text += timestamp;
  text += ",\"changes\":{";
  bool first = true;
  response.changes.forEachMember([&](std::string_view name, TableChangeset<GenericEntry>* table) {
    // The comma separates members and is not written before the first.
    if (!first) text += ',';
    first = false;
    foundation::appendJSONString(text, name);
    text += ':';
    if (!table) {
      // An absent table still appears, as three empty lists.
      text += kEmptyLists;
      return;
    }
    text += "{\"created\":";
    appendList(text, table->created, appendEntry);
    text += ",\"updated\":";
    appendList(text, table->updated, appendEntry);
    text += ",\"deleted\":";
    appendList(text, table->deleted, appendId);
    text += '}';
  });
  // These close the "changes" object and then the outer object.
  text += "}}";
  return text;
}

// There is one record type, so every value maps to the same raw name.
std::string_view rawValue(CKRecordType) { return "Modifications"; }

std::optional<CKRecordType> recordTypeFromRawValue(std::string_view raw) {
  // The comparison is case-sensitive, so the table name "modifications" gives none.
  if (raw == rawValue(CKRecordType::modifications)) return CKRecordType::modifications;
  return std::nullopt;
}

const std::map<std::string, CKRecordType, std::less<>>& recordTypeByTable() {
  // Built once by the first caller; C++ makes the initialisation of a local static thread-safe.
  static const std::map<std::string, CKRecordType, std::less<>> table{
      {"modifications", CKRecordType::modifications},
  };
  return table;
}

}  // namespace cloud_sync
