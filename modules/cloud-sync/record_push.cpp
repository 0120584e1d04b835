#include "modules/cloud-sync/record_push.h"

#include <memory>

#include "platform/dispatch/dispatch.h"

namespace cloud_sync {
namespace {

using cloudkit::CKDatabase;
using cloudkit::CKModifyRecordsOperation;
using cloudkit::CKRecord;
using cloudkit::CKRecordID;
namespace fields = record_fields;

CKRecord rowRecord(std::string_view recordType, const std::string& id, const std::string& jsonData,
                   const char* status) {
  CKRecord record(std::string(recordType), CKRecordID::initWithRecordName(id));
  record.setObject(jsonData, fields::kJsonData);
  record.setObject(std::string(status), fields::kStatus);
  return record;
}

// Saves the batches one after another, each in an atomic operation of its own that carries the
// marker with its rows: every saved row is covered by a marker saved with it, so a pull between
// two batches, or after a batch that failed, finds the marker changed. The first failure ends
// the push.
void saveBatches(std::shared_ptr<CKDatabase> database,
                 std::shared_ptr<std::vector<std::vector<CKRecord>>> batches, size_t index,
                 RecordReply reply) {
  auto operation = std::make_shared<CKModifyRecordsOperation>(std::move((*batches)[index]),
                                                              std::vector<CKRecordID>{});
  operation->setSavePolicy(CKModifyRecordsOperation::CKRecordSavePolicy::changedKeys);
  operation->setAtomic(true);
  operation->setModifyRecordsCompletionBlock(
      [database, batches, index, reply](auto, auto, cloudkit::CKErrorPointer error) {
        if (error) {
          return reply(moduleframework::Rejection{kErrCloudKitPush, error->localizedDescription()});
        }
        if (index + 1 == batches->size()) return reply(moduleframework::Value());
        saveBatches(database, batches, index + 1, reply);
      });
  database->addOperation(std::move(operation));
}

}  // namespace

std::vector<CKRecord> recordsToPush(const DBChangesPayload& changes, foundation::Date now) {
  std::vector<CKRecord> records;
  changes.forEachMember([&](std::string_view name, const TableChangeset<GenericEntry>* table) {
    if (!table) return;
    auto type = recordTypeByTable().find(name);
    if (type == recordTypeByTable().end()) return;
    std::string_view recordType = rawValue(type->second);
    for (const auto* rows : {&table->created, &table->updated}) {
      for (const GenericEntry& row : *rows) {
        records.push_back(rowRecord(recordType, row.id, row.json_data, fields::kStatusActive));
      }
    }
    for (const std::string& id : table->deleted) {
      records.push_back(rowRecord(recordType, id, "", fields::kStatusDeleted));
    }
  });
  if (records.empty()) return records;
  CKRecord marker(fields::kMarkerRecordType,
                  CKRecordID::initWithRecordName(fields::kMarkerRecordName));
  marker.setObject(now, fields::kLastChangedAt);
  records.push_back(std::move(marker));
  return records;
}

void pushRecordChanges(std::string containerIdentifier, std::string requestText,
                       RecordReply reply) {
  dispatch::mainQueue().async([containerIdentifier = std::move(containerIdentifier),
                               requestText = std::move(requestText),
                               reply = std::move(reply)]() mutable {
    auto decoded = decodeRequest<PushRecordRequest>(requestText);
    if (!decoded) return reply(std::move(decoded).error());
    const PushRecordRequest& request = *decoded;

    auto database =
        cloudkit::CKContainer::containerWithIdentifier(containerIdentifier)->privateCloudDatabase();
    std::vector<CKRecord> records = recordsToPush(request.changes, foundation::Date::now());
    if (records.empty()) return reply(moduleframework::Value());

    // The service takes at most so many items in one operation, the marker among them.
    CKRecord marker = std::move(records.back());
    records.pop_back();
    const size_t rowsPerBatch = cloudkit::kMaximumItemsPerModifyOperation - 1;
    auto batches = std::make_shared<std::vector<std::vector<CKRecord>>>();
    for (size_t start = 0; start < records.size(); start += rowsPerBatch) {
      size_t end = std::min(records.size(), start + rowsPerBatch);
      auto& batch = batches->emplace_back(std::make_move_iterator(records.begin() + start),
                                          std::make_move_iterator(records.begin() + end));
      batch.push_back(marker);
    }
    saveBatches(std::move(database), std::move(batches), 0, std::move(reply));
  });
}

}  // namespace cloud_sync
