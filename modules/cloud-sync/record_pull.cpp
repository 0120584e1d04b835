#include "modules/cloud-sync/record_pull.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/cloudkit/cloudkit.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/json_text.h"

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
    Row row{{name, jsonData ? *jsonData : std::string()}, deleted, date};
    auto [found, added] = byName.try_emplace(name, rows.size());
    if (added) {
      rows.push_back(std::move(row));
    } else if (!(date < rows[found->second].date)) {  // an older row than the one kept stays out
      rows[found->second] = std::move(row);
    }
  }

  TableChangeset<GenericEntry> changeset() && {
    TableChangeset<GenericEntry> changes;
    for (Row& row : rows) {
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

// The early answer: nothing changed.
void answer(const RecordReply& reply, double timestamp, DBChangesPayload changes,
            const char* failure) {
  auto text = foundation::JSONEncoder().encode(PullRecordResponse{timestamp, std::move(changes)});
  if (!text) return reply(moduleframework::Rejection{kErrCloudKitPull, failure});
  reply(moduleframework::Value(std::move(text).value()));
}

// Appends `rows` to `out` as the elements of a JSON list (written by `write`), freeing each row's
// text once written.
template <typename Row, typename Write>
void appendRows(std::string& out, std::vector<Row>& rows, Write write) {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) out += ',';
    write(out, rows[i]);
    rows[i] = Row();
  }
  std::vector<Row>().swap(rows);
}

void writeEntry(std::string& out, const GenericEntry& entry) {
  out += "{\"id\":";
  foundation::appendJSONString(out, entry.id);
  out += ",\"json_data\":";
  foundation::appendJSONString(out, entry.json_data);
  out += '}';
}

void writeId(std::string& out, const std::string& id) { foundation::appendJSONString(out, id); }

// The answer after the queries. The JSON coder writes its frame, the timestamp and every table
// empty; the rows go into their tables' lists with the coder's own string writer, so the text is
// what the coder writes for the whole answer. The text is sized before it is written and each
// row is dropped once written: beside the rows, the answer is the one large copy.
void finalAnswer(const RecordReply& reply, double timestamp,
                 std::vector<std::pair<std::string, TableChangeset<GenericEntry>>> tables) {
  constexpr const char* kFailure = "Failed to encode final response";
  DBChangesPayload empty;
  for (const auto& [table, changes] : tables) empty.setTable(table, {});
  auto frame = foundation::JSONEncoder().encode(PullRecordResponse{timestamp, empty});
  if (!frame) return reply(moduleframework::Rejection{kErrCloudKitPull, kFailure});

  // Where each table's rows go: its empty lists in the frame.
  struct Slot {
    size_t updated, deleted;  // offsets just inside "[" of each list
    TableChangeset<GenericEntry>* changes;
  };
  std::vector<Slot> slots;
  size_t size = frame->size();
  for (auto& [table, changes] : tables) {
    std::string key;
    foundation::appendJSONString(key, table);
    size_t at = frame->find(key + R"(:{"created":[],"updated":[],"deleted":[]})");
    if (at == std::string::npos) continue;  // not a member of the payload
    size_t updated = at + key.size() + std::string_view(R"(:{"created":[],"updated":[)").size();
    size_t deleted = updated + std::string_view(R"(],"deleted":[)").size();
    slots.push_back({updated, deleted, &changes});
    for (const auto& entry : changes.updated) {
      size += std::string_view(R"({"id":,"json_data":},)").size() +
              foundation::appendedJSONStringLength(entry.id) +
              foundation::appendedJSONStringLength(entry.json_data);
    }
    for (const auto& id : changes.deleted) size += foundation::appendedJSONStringLength(id) + 1;
  }
  std::sort(slots.begin(), slots.end(),
            [](const Slot& a, const Slot& b) { return a.updated < b.updated; });
  std::string text;
  text.reserve(size);
  size_t copied = 0;
  for (Slot& slot : slots) {
    text.append(*frame, copied, slot.updated - copied);
    appendRows(text, slot.changes->updated, writeEntry);
    text.append(*frame, slot.updated, slot.deleted - slot.updated);
    appendRows(text, slot.changes->deleted, writeId);
    copied = slot.deleted;
  }
  text.append(*frame, copied, std::string::npos);
  tables.clear();
  reply(moduleframework::Value(std::move(text)));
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
            std::vector<std::pair<std::string, TableChangeset<GenericEntry>>> tables;
            bool failed = false;
            {
              std::lock_guard lock(pulled->mutex);
              for (auto& [table, rows] : pulled->tables) {
                failed = failed || rows->failed;
                tables.emplace_back(table, std::move(*rows).changeset());
              }
              pulled->tables.clear();
            }
            finalAnswer(reply, failed ? unchanged : now, std::move(tables));
          });
        });
  });
}

}  // namespace cloud_sync
