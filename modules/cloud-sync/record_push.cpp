#include "modules/cloud-sync/record_push.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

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

// One app's pushes run whole, one after another, in the order they were called: a push's first
// batch is saved only once the last batch of the push before it has finished, saved or failed.
// (Pushes are decoded on the main queue in the order they were called and join the chain there;
// each one's first batch starts on the main queue or, behind another push, on the service's
// queue where that push finished.) Pushes of other processes still come between them.
struct PushChain {
  std::mutex mutex;
  bool running = false;
  std::deque<std::function<void()>> waiting;
};

PushChain& pushChain() {
  static auto* chain = new PushChain;  // Never destroyed: completions may run while exiting.
  return *chain;
}

void startInTurn(std::function<void()> start) {
  auto& chain = pushChain();
  {
    std::lock_guard lock(chain.mutex);
    if (chain.running) {
      chain.waiting.push_back(std::move(start));
      return;
    }
    chain.running = true;
  }
  start();
}

// The running push has finished: the next one starts.
void startNext() {
  auto& chain = pushChain();
  std::function<void()> next;
  {
    std::lock_guard lock(chain.mutex);
    if (chain.waiting.empty()) {
      chain.running = false;
      return;
    }
    next = std::move(chain.waiting.front());
    chain.waiting.pop_front();
  }
  next();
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
          reply(moduleframework::Rejection{kErrCloudKitPush, error->localizedDescription()});
          return startNext();
        }
        if (index + 1 == batches->size()) {
          reply(moduleframework::Value());
          return startNext();
        }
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
    startInTurn([database = std::move(database), batches = std::move(batches),
                 reply = std::move(reply)]() mutable {
      saveBatches(std::move(database), std::move(batches), 0, std::move(reply));
    });
  });
}

}  // namespace cloud_sync
