#include "modules/cloud-sync/record_pull.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/cloudkit/cloudkit.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/diagnostics.h"

namespace cloud_sync {
namespace {

using cloudkit::CKDatabase;
using cloudkit::CKError;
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
// record name once, with its newest row. A pull's reads share one state of the database, but a
// read that fails ends that state, and the reads after it see a newer one: a row saved again
// meanwhile, or deleted after the live-row query read it, then comes again with a later date and
// takes the place of the older one. Rows are kept as the answer needs them, so the records
// themselves are dropped page by page.
struct TableRows {
  struct Row {
    GenericEntry entry;
    bool deleted = false;
    Date date;
  };
  std::vector<Row> rows;
  std::unordered_map<std::string, size_t> byName;  // the row of each name
  std::unordered_set<std::string> unreadable;      // records the service could not read
  std::optional<Date> newest;                      // the newest modification date seen
  bool failed = false;  // a query or page failed: the answer may lack changes

  void add(const cloudkit::CKRecordID& id, const foundation::ErrorOr<CKRecord, CKError>& matched,
           bool deleted) {
    const std::string& name = id.recordName();
    if (!matched) {
      // Left out of the answer, which then keeps the request's time; said once per pull.
      if (unreadable.insert(name).second) {
        foundation::reportDiagnostic("VxCloudSync",
                                     "the record \"" + name +
                                         "\" cannot be read and is left out of the pull (" +
                                         matched.error().debugDescription() + ")");
      }
      return;
    }
    const CKRecord& record = *matched;
    Date date = record.modificationDate().value_or(Date());
    if (!newest || *newest < date) newest = date;
    const std::string* jsonData = nullptr;
    if (!deleted) {
      const auto* value = record.objectForKey(fields::kJsonData);
      jsonData = value ? std::get_if<std::string>(value) : nullptr;
      if (!jsonData) return;  // not a row record (the marker)
    }
    Row row{{name, jsonData ? *jsonData : std::string()}, deleted, date};
    auto [found, added] = byName.try_emplace(name, rows.size());
    if (added) {
      rows.push_back(std::move(row));
    } else if (!(date < rows[found->second].date)) {  // an older row than the one kept stays out
      rows[found->second] = std::move(row);
    }
  }

  bool complete() const { return !failed && unreadable.empty(); }

  TableChangeset<GenericEntry> changeset() && {
    TableChangeset<GenericEntry> changes;
    for (Row& row : rows) {
      if (unreadable.count(row.entry.id)) continue;
      if (row.deleted) {
        changes.deleted.push_back(std::move(row.entry.id));
      } else {
        changes.updated.push_back(std::move(row.entry));
      }
    }
    rows.clear();
    byName.clear();
    return changes;
  }
};

// Every record the query matches, page after page, into `rows`; then `done`. A page that fails
// ends the query with what came before it.
void queryAllPages(std::shared_ptr<CKDatabase> database, std::shared_ptr<CKQueryOperation> page,
                   std::shared_ptr<TableRows> rows, bool deleted, std::function<void()> done) {
  page->setRecordMatchedBlock(
      [rows, deleted](const cloudkit::CKRecordID& id,
                      const foundation::ErrorOr<CKRecord, CKError>& matched) {
        rows->add(id, matched, deleted);
      });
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

void answer(const RecordReply& reply, PullRecordResponse response, const char* failure) {
  auto text = encodePullResponse(std::move(response));
  if (!text) return reply(moduleframework::Rejection{kErrCloudKitPull, failure});
  reply(moduleframework::Value(std::move(text).value()));
}

// The answer's timestamp after a pull that read everything: the newest modification date it saw,
// as seconds since 1970 that read back as a date no earlier than it (so the next pull from it
// does not list that record again), and never before the request's own time. Every save after
// the pull's reads is dated later than everything they saw, so the next pull from it misses
// nothing, whatever the devices' clocks say.
double timestampCovering(Date newest, double lastPulledAt) {
  double seconds = newest.timeIntervalSince1970();
  while (Date::fromTimeIntervalSince1970(seconds) < newest) {
    seconds = std::nextafter(seconds, std::numeric_limits<double>::infinity());
  }
  return std::max(seconds, lastPulledAt);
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
    // The answer's time is a date of the database, never this device's clock: a pull that finds
    // nothing new, or cannot look everything up, answers the request's own time, so the next
    // pull covers the same span again.
    double unchanged = request.lastPulledAt;

    database->fetchRecordWithID(
        cloudkit::CKRecordID::initWithRecordName(fields::kMarkerRecordName),
        [database, since, unchanged, reply = std::move(reply)](std::optional<CKRecord> marker,
                                                               cloudkit::CKErrorPointer error) {
          // No marker (nothing was ever pushed), a failure of the service, or no push since.
          if (error || !marker || !marker->modificationDate() ||
              !(*marker->modificationDate() > since)) {
            return answer(reply, PullRecordResponse{unchanged, DBChangesPayload{}},
                          "Encoding empty response failed");
          }
          // Every batch of a push carries the marker, so its date, read before the queries in the
          // same state of the database, covers every row they find.
          Date markerDate = *marker->modificationDate();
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
          group.notify(dispatch::mainQueue(), [pulled, markerDate, unchanged, reply] {
            PullRecordResponse response;
            bool complete = true;
            Date newest = markerDate;
            {
              std::lock_guard lock(pulled->mutex);
              for (auto& [table, rows] : pulled->tables) {
                complete = complete && rows->complete();
                if (rows->newest && newest < *rows->newest) newest = *rows->newest;
                response.changes.setTable(table, std::move(*rows).changeset());
              }
              pulled->tables.clear();
            }
            response.timestamp = complete ? timestampCovering(newest, unchanged) : unchanged;
            answer(reply, std::move(response), "Failed to encode final response");
          });
        });
  });
}

}  // namespace cloud_sync
