// The formats of the record push and pull: the request and answer texts (coded with the JSON
// coder, a new coder per call), the synced tables and their record type, the row and marker
// records, and the codes with which the two functions reject.
//
// Everything here is a plain value or a pure function; recordTypeByTable() is built once, on
// first use, and may be read from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/foundation/coding.h"
#include "platform/foundation/json_coding.h"
#include "platform/foundation/text.h"
#include "platform/moduleframework/module.h"
#include "platform/moduleframework/value.h"

namespace cloud_sync {

// One row of a synced table. `json_data` is the row's content, kept and handed back unparsed.
struct GenericEntry {
  std::string id;
  std::string json_data;
  enum class CodingKeys { id, json_data };

  foundation::ErrorOr<void> encode(foundation::Encoder& encoder) const;
  static foundation::ErrorOr<GenericEntry> decode(foundation::Decoder& decoder);
  bool operator==(const GenericEntry&) const = default;
};

std::string_view stringValue(GenericEntry::CodingKeys key);

enum class TableChangesetKeys { created, updated, deleted };
std::string_view stringValue(TableChangesetKeys key);

// The changes of one table: new rows, changed rows, and the ids of deleted rows.
template <typename Row>
struct TableChangeset {
  std::vector<Row> created;
  std::vector<Row> updated;
  std::vector<std::string> deleted;
  using CodingKeys = TableChangesetKeys;

  foundation::ErrorOr<void> encode(foundation::Encoder& encoder) const {
    auto c = encoder.container<CodingKeys>();
    TRY(c.encode(created, CodingKeys::created));
    TRY(c.encode(updated, CodingKeys::updated));
    return c.encode(deleted, CodingKeys::deleted);
  }
  static foundation::ErrorOr<TableChangeset> decode(foundation::Decoder& decoder) {
    auto c = TRY(decoder.container<CodingKeys>());
    TableChangeset changeset;
    changeset.created = TRY(c.template decode<std::vector<Row>>(CodingKeys::created));
    changeset.updated = TRY(c.template decode<std::vector<Row>>(CodingKeys::updated));
    changeset.deleted = TRY(c.template decode<std::vector<std::string>>(CodingKeys::deleted));
    return changeset;
  }
  bool operator==(const TableChangeset&) const = default;
};

// The tables a push or pull carries: one member per synced table, named after it. An absent
// table means no changes for it; when encoding every table is written. A "changes" value that is
// not an object carries no table.
struct DBChangesPayload {
  std::optional<TableChangeset<GenericEntry>> modifications;
  enum class CodingKeys { modifications };
  bool operator==(const DBChangesPayload&) const = default;

  // Calls `visit(name, changeset)` for each member, in declaration order (none when absent).
  void forEachMember(const std::function<void(std::string_view,
                                              const TableChangeset<GenericEntry>*)>& visit) const;
  void forEachMember(
      const std::function<void(std::string_view, TableChangeset<GenericEntry>*)>& visit);
  // Sets the member named `table`; false when the payload has no member of that name.
  bool setTable(std::string_view table, TableChangeset<GenericEntry> changeset);

  foundation::ErrorOr<void> encode(foundation::Encoder& encoder) const;
  static foundation::ErrorOr<DBChangesPayload> decode(foundation::Decoder& decoder);
};

std::string_view stringValue(DBChangesPayload::CodingKeys key);

struct PushRecordRequest {
  DBChangesPayload changes;
  double lastPulledAt = 0;  // seconds since 1970; not used by the push
  enum class CodingKeys { changes, lastPulledAt };
  foundation::ErrorOr<void> encode(foundation::Encoder& encoder) const;
  static foundation::ErrorOr<PushRecordRequest> decode(foundation::Decoder& decoder);
};

struct PullRecordRequest {
  double lastPulledAt = 0;  // seconds since 1970
  int64_t schemaVersion = 0;
  enum class CodingKeys { lastPulledAt, schemaVersion };
  foundation::ErrorOr<void> encode(foundation::Encoder& encoder) const;
  static foundation::ErrorOr<PullRecordRequest> decode(foundation::Decoder& decoder);
};

struct PullRecordResponse {
  double timestamp = 0;  // seconds since 1970: a date of the database, where the next pull begins
  DBChangesPayload changes;
  enum class CodingKeys { timestamp, changes };
  foundation::ErrorOr<void> encode(foundation::Encoder& encoder) const;
  static foundation::ErrorOr<PullRecordResponse> decode(foundation::Decoder& decoder);
};

// The text of `response` exactly as JSONEncoder().encode(response) writes it, made by one writer
// in one pass: the text is sized first and each row is dropped once written, so beside the rows
// the answer is the one large copy. Fails as the encoder does, on a timestamp that is not finite.
// (The rows' texts are UTF-8, as every text the cloud database hands back is.)
foundation::ErrorOr<std::string> encodePullResponse(PullRecordResponse&& response);

std::string_view stringValue(PushRecordRequest::CodingKeys key);
std::string_view stringValue(PullRecordRequest::CodingKeys key);
std::string_view stringValue(PullRecordResponse::CodingKeys key);

// The cloud record type of a synced table.
enum class CKRecordType { modifications };
std::string_view rawValue(CKRecordType type);
// Exactly "Modifications" gives `modifications`; any other text none.
std::optional<CKRecordType> recordTypeFromRawValue(std::string_view raw);

// The synced tables by name, with their record type.
const std::map<std::string, CKRecordType, std::less<>>& recordTypeByTable();

// The records: a row record per row (record name = the row's id) and one marker record.
namespace record_fields {
inline constexpr const char* kJsonData = "json_data";
inline constexpr const char* kStatus = "status";
inline constexpr const char* kLastChangedAt = "lastChangedAt";
inline constexpr const char* kStatusActive = "active";
inline constexpr const char* kStatusDeleted = "deleted";
inline constexpr const char* kMarkerRecordName = "modifications_default";
inline constexpr const char* kMarkerRecordType = "Modifications";
}  // namespace record_fields

// How a record function answers: resolved with a value, or rejected with a code and a message.
// Called exactly once per push or pull, from the main queue or a queue of the cloud service.
using RecordReply = std::function<void(moduleframework::ValueOrRejection)>;

inline constexpr const char* kErrInvalidJson = "ERR_INVALID_JSON";
inline constexpr const char* kErrDecodeJson = "ERR_DECODE_JSON";
inline constexpr const char* kErrCloudKitPush = "ERR_CLOUDKIT_PUSH";
inline constexpr const char* kErrCloudKitPull = "ERR_CLOUDKIT_PULL";
inline constexpr const char* kCouldNotConvertPayload = "Could not convert payload to Data";

// Request texts longer than this are refused as undecodable, before they are parsed.
inline constexpr size_t kMaximumRequestBytes = 32 * 1024 * 1024;

// The request coded in `text`, or the rejection: "ERR_INVALID_JSON" when the text is not UTF-8,
// "ERR_DECODE_JSON" with the decoder's description when it does not decode.
template <typename Request>
foundation::ErrorOr<Request, moduleframework::Rejection> decodeRequest(std::string_view text) {
  using moduleframework::Rejection;
  auto data = foundation::utf8DataWithoutLossyConversion(text);
  if (!data) return Rejection{kErrInvalidJson, kCouldNotConvertPayload};
  if (data->size() > kMaximumRequestBytes) {
    return Rejection{
        kErrDecodeJson,
        foundation::dataCorruptedError("", "The request is too large.").localizedDescription()};
  }
  auto request = foundation::JSONDecoder().decode<Request>(*data);
  if (!request) return Rejection{kErrDecodeJson, request.error().localizedDescription()};
  return std::move(request).value();
}

}  // namespace cloud_sync
