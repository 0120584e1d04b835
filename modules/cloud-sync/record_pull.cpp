#include "modules/cloud-sync/record_pull.h"

#include <memory>
#include <mutex>

#include "platform/cloudkit/cloudkit.h"
#include "platform/dispatch/dispatch.h"

namespace cloud_sync {
namespace {

using cloudkit::CKDatabase;
using cloudkit::CKQuery;
using cloudkit::CKQueryOperation;
using cloudkit::CKRecord;
using cloudkit::NSPredicate;
using foundation::Date;
namespace fields = record_fields;

// Live rows: every row record saved after `since` whose status is not "deleted". (The marker
// has no status, so it is not among them.)
constexpr const char* kLiveRowsFormat = "modificationDate > %@ AND status != %@";
constexpr const char* kDeletedRowsFormat = "modificationDate > %@ AND status == %@";

// Every record the query matches, page after page; `done` gets what came before an error.
void queryAllPages(std::shared_ptr<CKDatabase> database, std::shared_ptr<CKQueryOperation> page,
                   std::shared_ptr<std::vector<CKRecord>> found,
                   std::function<void(std::vector<CKRecord>)> done) {
  page->setRecordFetchedBlock([found](const CKRecord& record) { found->push_back(record); });
  page->setQueryCompletionBlock(
      [database, found, done = std::move(done)](std::optional<cloudkit::CKQueryCursor> cursor,
                                                cloudkit::CKErrorPointer error) mutable {
        if (cursor && !error) {
          queryAllPages(database, std::make_shared<CKQueryOperation>(std::move(*cursor)), found,
                        std::move(done));
          return;
        }
        done(std::move(*found));
      });
  database->addOperation(std::move(page));
}

void queryAll(std::shared_ptr<CKDatabase> database, std::string_view recordType, const char* format,
              Date since, std::function<void(std::vector<CKRecord>)> done) {
  auto predicate =
      NSPredicate::predicateWithFormat(format, {since, std::string(fields::kStatusDeleted)});
  if (!predicate) return done({});
  auto first = std::make_shared<CKQueryOperation>(CKQuery(std::string(recordType), *predicate));
  queryAllPages(std::move(database), std::move(first), std::make_shared<std::vector<CKRecord>>(),
                std::move(done));
}

// One table's changes: its live rows (the live-row query), then its deleted ids.
void pullTable(std::shared_ptr<CKDatabase> database, CKRecordType type, Date since,
               std::function<void(TableChangeset<GenericEntry>)> done) {
  std::string_view recordType = rawValue(type);
  queryAll(database, recordType, kLiveRowsFormat, since,
           [database, recordType, since, done = std::move(done)](std::vector<CKRecord> live) {
             TableChangeset<GenericEntry> changes;
             for (const CKRecord& record : live) {
               const auto* value = record.objectForKey(fields::kJsonData);
               const auto* jsonData = value ? std::get_if<std::string>(value) : nullptr;
               if (!jsonData) continue;  // not a row record
               changes.updated.push_back({record.recordID().recordName(), *jsonData});
             }
             queryAll(database, recordType, kDeletedRowsFormat, since,
                      [changes = std::move(changes), done](std::vector<CKRecord> gone) mutable {
                        for (const CKRecord& record : gone) {
                          changes.deleted.push_back(record.recordID().recordName());
                        }
                        done(std::move(changes));
                      });
           });
}

// The tables' results as they arrive on the service's queues, read on the main queue once all
// tables are in.
struct PulledTables {
  std::mutex mutex;
  std::vector<std::pair<std::string, TableChangeset<GenericEntry>>> tables;
};

void answer(const RecordReply& reply, double now, DBChangesPayload changes, const char* failure) {
  PullRecordResponse response{now, std::move(changes)};
  auto text = foundation::JSONEncoder().encode(response);
  if (!text) return reply(RecordRejection{kErrCloudKitPull, failure});
  reply(moduleframework::Value(std::move(text).value()));
}

}  // namespace

void pullRecordChanges(std::string containerIdentifier, std::string requestText,
                       RecordReply reply) {
  dispatch::mainQueue().async([containerIdentifier = std::move(containerIdentifier),
                               requestText = std::move(requestText),
                               reply = std::move(reply)]() mutable {
    auto decoded = decodeRequest<PullRecordRequest>(requestText);
    if (auto* rejection = std::get_if<RecordRejection>(&decoded)) return reply(*rejection);
    const auto& request = std::get<PullRecordRequest>(decoded);

    auto database =
        cloudkit::CKContainer::containerWithIdentifier(containerIdentifier)->privateCloudDatabase();
    Date since = Date::fromTimeIntervalSince1970(request.lastPulledAt);
    // Taken before the fetch: a row saved from now on has a later date, so the next pull from
    // this answer's timestamp finds it even if this one misses it.
    double now = Date::now().timeIntervalSince1970();

    database->fetchRecordWithID(
        cloudkit::CKRecordID::initWithRecordName(fields::kMarkerRecordName),
        [database, since, now, reply = std::move(reply)](std::optional<CKRecord> marker,
                                                         cloudkit::CKErrorPointer error) {
          if (error || !marker || !marker->modificationDate() ||
              !(*marker->modificationDate() > since)) {
            return answer(reply, now, DBChangesPayload{}, "Encoding empty response failed");
          }
          auto pulled = std::make_shared<PulledTables>();
          dispatch::Group group;
          for (const auto& [table, type] : recordTypeByTable()) {
            group.enter();
            pullTable(database, type, since,
                      [pulled, table = table, group](TableChangeset<GenericEntry> changes) mutable {
                        {
                          std::lock_guard lock(pulled->mutex);
                          pulled->tables.emplace_back(table, std::move(changes));
                        }
                        group.leave();
                      });
          }
          group.notify(dispatch::mainQueue(), [pulled, now, reply] {
            DBChangesPayload changes;
            {
              std::lock_guard lock(pulled->mutex);
              for (auto& [table, changeset] : pulled->tables) {
                changes.setTable(table, std::move(changeset));
              }
            }
            answer(reply, now, std::move(changes), "Failed to encode final response");
          });
        });
  });
}

}  // namespace cloud_sync
