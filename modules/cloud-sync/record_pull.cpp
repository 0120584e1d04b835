#include "modules/cloud-sync/record_pull.h"

#include <memory>
#include <mutex>
#include <unordered_map>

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

// What one table's queries found, gathered on the service's queue as the pages arrive: each
// record name once, with its newest row (a row saved again between two pages, or deleted after
// the live-row query read it, comes again later with a later date). Rows are kept as the answer
// needs them, so the records themselves are dropped page by page.
struct TableRows {
  struct Row {
    GenericEntry entry;
    bool deleted = false;
    bool current = true;  // false once a newer row of the same name came
  };
  std::vector<Row> rows;
  std::unordered_map<std::string, std::pair<size_t, Date>> newest;  // name: row index, date
  bool failed = false;  // a query or page failed: the answer may lack changes

  void add(const CKRecord& record, bool deleted) {
    const std::string& name = record.recordID().recordName();
    Date date = record.modificationDate().value_or(Date());
    const std::string* jsonData = nullptr;
    if (!deleted) {
      const auto* value = record.objectForKey(fields::kJsonData);
      jsonData = value ? std::get_if<std::string>(value) : nullptr;
      if (!jsonData) return;  // not a row record (the marker)
    }
    auto found = newest.find(name);
    if (found != newest.end()) {
      if (date < found->second.second) return;  // an older row than the one kept
      rows[found->second.first].current = false;
    }
    Row row{{name, jsonData ? *jsonData : std::string()}, deleted, true};
    newest[name] = {rows.size(), date};
    rows.push_back(std::move(row));
  }

  TableChangeset<GenericEntry> changeset() && {
    TableChangeset<GenericEntry> changes;
    for (Row& row : rows) {
      if (!row.current) continue;
      if (row.deleted) {
        changes.deleted.push_back(std::move(row.entry.id));
      } else {
        changes.updated.push_back(std::move(row.entry));
      }
    }
    rows.clear();
    newest.clear();
    return changes;
  }
};

// Every record the query matches, page after page, into `rows`; then `done`. A page that fails
// ends the query with what came before it.
void queryAllPages(std::shared_ptr<CKDatabase> database, std::shared_ptr<CKQueryOperation> page,
                   std::shared_ptr<TableRows> rows, bool deleted, std::function<void()> done) {
  page->setRecordFetchedBlock(
      [rows, deleted](const CKRecord& record) { rows->add(record, deleted); });
  page->setQueryCompletionBlock(
      [database, rows, deleted, done = std::move(done)](
          std::optional<cloudkit::CKQueryCursor> cursor, cloudkit::CKErrorPointer error) mutable {
        if (error) rows->failed = true;
        if (cursor && !error) {
          queryAllPages(database, std::make_shared<CKQueryOperation>(std::move(*cursor)), rows,
                        deleted, std::move(done));
          return;
        }
        done();
      });
  database->addOperation(std::move(page));
}

void queryAll(std::shared_ptr<CKDatabase> database, std::string_view recordType, const char* format,
              Date since, std::shared_ptr<TableRows> rows, bool deleted,
              std::function<void()> done) {
  auto predicate =
      NSPredicate::predicateWithFormat(format, {since, std::string(fields::kStatusDeleted)});
  if (!predicate) {
    rows->failed = true;
    return done();
  }
  auto first = std::make_shared<CKQueryOperation>(CKQuery(std::string(recordType), *predicate));
  queryAllPages(std::move(database), std::move(first), std::move(rows), deleted, std::move(done));
}

// One table's changes: its live rows (the live-row query), then its deleted ids.
void pullTable(std::shared_ptr<CKDatabase> database, CKRecordType type, Date since,
               std::function<void(std::shared_ptr<TableRows>)> done) {
  std::string_view recordType = rawValue(type);
  auto rows = std::make_shared<TableRows>();
  queryAll(database, recordType, kLiveRowsFormat, since, rows, false,
           [database, recordType, since, rows, done = std::move(done)]() mutable {
             queryAll(database, recordType, kDeletedRowsFormat, since, rows, true,
                      [rows, done = std::move(done)] { done(rows); });
           });
}

// The tables' results as they arrive on the service's queues, read on the main queue once all
// tables are in.
struct PulledTables {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::shared_ptr<TableRows>>> tables;
};

void answer(const RecordReply& reply, double timestamp, DBChangesPayload changes,
            const char* failure) {
  PullRecordResponse response{timestamp, std::move(changes)};
  auto text = foundation::JSONEncoder().encode(response);
  response = {};  // the rows are in the text now
  if (!text) return reply(moduleframework::Rejection{kErrCloudKitPull, failure});
  reply(moduleframework::Value(std::move(text).value()));
}

}  // namespace

void pullRecordChanges(std::string containerIdentifier, std::string requestText,
                       RecordReply reply) {
  dispatch::mainQueue().async([containerIdentifier = std::move(containerIdentifier),
                               requestText = std::move(requestText),
                               reply = std::move(reply)]() mutable {
    auto decoded = decodeRequest<PullRecordRequest>(requestText);
    if (!decoded) return reply(std::move(decoded).error());
    const PullRecordRequest& request = *decoded;

    auto database =
        cloudkit::CKContainer::containerWithIdentifier(containerIdentifier)->privateCloudDatabase();
    Date since = Date::fromTimeIntervalSince1970(request.lastPulledAt);
    // Taken before the fetch: a row saved from now on has a later date, so the next pull from
    // this answer's timestamp finds it even if this one misses it.
    double now = Date::now().timeIntervalSince1970();

    // A pull that could not look everything up answers the request's own time, so the next pull
    // covers the same span again.
    double unchanged = request.lastPulledAt;

    database->fetchRecordWithID(
        cloudkit::CKRecordID::initWithRecordName(fields::kMarkerRecordName),
        [database, since, now, unchanged, reply = std::move(reply)](
            std::optional<CKRecord> marker, cloudkit::CKErrorPointer error) {
          if (error) {
            // No marker yet means nothing was ever pushed; any other failure is not an answer.
            bool neverPushed = error->errorCode() == cloudkit::CKErrorCode::unknownItem;
            return answer(reply, neverPushed ? now : unchanged, DBChangesPayload{},
                          "Encoding empty response failed");
          }
          if (!marker || !marker->modificationDate() || !(*marker->modificationDate() > since)) {
            return answer(reply, now, DBChangesPayload{}, "Encoding empty response failed");
          }
          auto pulled = std::make_shared<PulledTables>();
          dispatch::Group group;
          for (const auto& [table, type] : recordTypeByTable()) {
            group.enter();
            pullTable(database, type, since,
                      [pulled, table = table, group](std::shared_ptr<TableRows> rows) mutable {
                        {
                          std::lock_guard lock(pulled->mutex);
                          pulled->tables.emplace_back(table, std::move(rows));
                        }
                        group.leave();
                      });
          }
          group.notify(dispatch::mainQueue(), [pulled, now, unchanged, reply] {
            DBChangesPayload changes;
            bool failed = false;
            {
              std::lock_guard lock(pulled->mutex);
              for (auto& [table, rows] : pulled->tables) {
                failed = failed || rows->failed;
                changes.setTable(table, std::move(*rows).changeset());
              }
              pulled->tables.clear();
            }
            answer(reply, failed ? unchanged : now, std::move(changes),
                   "Failed to encode final response");
          });
        });
  });
}

}  // namespace cloud_sync
