#include "modules/cloud-sync/record_formats.h"

namespace cloud_sync {

using foundation::Decoder;
using foundation::Encoder;
using foundation::ErrorOr;

std::string_view stringValue(GenericEntry::CodingKeys key) {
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
  return {};
}

std::string_view stringValue(DBChangesPayload::CodingKeys) { return "modifications"; }

void DBChangesPayload::forEachMember(
    const std::function<void(std::string_view, const TableChangeset<GenericEntry>*)>& visit) const {
  visit(stringValue(CodingKeys::modifications), modifications ? &*modifications : nullptr);
}

bool DBChangesPayload::setTable(std::string_view table, TableChangeset<GenericEntry> changeset) {
  if (table != stringValue(CodingKeys::modifications)) return false;
  modifications = std::move(changeset);
  return true;
}

ErrorOr<void> DBChangesPayload::encode(Encoder& encoder) const {
  auto c = encoder.container<CodingKeys>();
  return c.encode(modifications.value_or(TableChangeset<GenericEntry>{}),
                  CodingKeys::modifications);
}

ErrorOr<DBChangesPayload> DBChangesPayload::decode(Decoder& decoder) {
  DBChangesPayload payload;
  // A value that is not an object carries no table: it is accepted and not examined.
  auto c = decoder.container<CodingKeys>();
  if (!c) return payload;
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
  response.changes = TRY(c.decode<DBChangesPayload>(CodingKeys::changes));
  return response;
}

std::string_view rawValue(CKRecordType) { return "Modifications"; }

std::optional<CKRecordType> recordTypeFromRawValue(std::string_view raw) {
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
