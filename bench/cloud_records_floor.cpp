/*
 * Holds one SQLite connection and four prepared statements in a State behind the class; the
 * constructor opens both, and the destructor finalizes the statements before closing the
 * connection. Each method resets its statement, binds new values and steps it again, so statements
 * are reused across calls without being prepared twice. Rows written by the insert statement are
 * read back by the range queries and by the cloud-sync pull on the same file.
 */
#include "bench/cloud_records_floor.h"

#include <sqlite3.h>

#include "platform/cloudkit/record_store.h"
#include "platform/sqlite/sqlite_database.h"

namespace floors {

// Each pointer is set once in the constructor and reused by every call until the destructor.
struct PlainRecordTable::State {
  sqlite3* db = nullptr;
  sqlite3_stmt* lookup = nullptr;
  sqlite3_stmt* live = nullptr;
  sqlite3_stmt* deleted = nullptr;
  sqlite3_stmt* insert = nullptr;
};

namespace {
sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  return stmt;
}
}  // namespace

PlainRecordTable::PlainRecordTable(const std::string& path) : state_(std::make_unique<State>()) {
  sqlite3_open(path.c_str(), &state_->db);
  // Statements wait up to 10 seconds on another connection's lock instead of failing with busy at
  // once.
  sqlite3_busy_timeout(state_->db, 10000);
  // In WAL mode an open read, such as the one beginRead holds, does not stop a writer on another
  // connection.
  sqlite3_exec(state_->db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(state_->db, sqlite::kSynchronousSetting, nullptr, nullptr, nullptr);
  // Gives a new file the same table and index as the cloud database.
  sqlite3_exec(state_->db, cloudkit::detail::RecordStore::schema(), nullptr, nullptr, nullptr);
  state_->lookup = prepare(state_->db, "SELECT modificationDate FROM records WHERE recordName = ?");
  state_->live = prepare(state_->db,
                         "SELECT seq, recordName, recordType, fields, creationDate, "
                         "modificationDate, changeTag FROM records WHERE recordType = ? AND "
                         "modificationDate > ? AND json_extract(fields, '$.status') != 'deleted'");
  state_->deleted =
      prepare(state_->db,
              "SELECT seq, recordName, recordType, fields, creationDate, "
              "modificationDate, changeTag FROM records WHERE recordType = ? AND "
              "modificationDate > ? AND json_extract(fields, '$.status') = 'deleted'");
  state_->insert = prepare(state_->db,
                           "INSERT OR REPLACE INTO records(recordName, recordType, fields, "
                           "creationDate, modificationDate, changeTag) VALUES(?, 'Modifications', "
                           "json_object('json_data', ?, 'status', 'active'), ?, ?, 't')");
}

PlainRecordTable::~PlainRecordTable() {
  for (auto* stmt : {state_->lookup, state_->live, state_->deleted, state_->insert}) {
    sqlite3_finalize(stmt);
  }
  sqlite3_close(state_->db);
}

double PlainRecordTable::lookup(const std::string& recordName) {
  sqlite3_reset(state_->lookup);
  sqlite3_bind_text(state_->lookup, 1, recordName.data(), static_cast<int>(recordName.size()),
                    SQLITE_TRANSIENT);
  double date = 0;
  // A missing name leaves 0, so it answers the same as a row dated 0.
  if (sqlite3_step(state_->lookup) == SQLITE_ROW) date = sqlite3_column_double(state_->lookup, 0);
  return date;
}

size_t PlainRecordTable::twoRangeQueries(const std::string& recordType, double after) {
  size_t rows = 0;
  for (auto* stmt : {state_->live, state_->deleted}) {
    sqlite3_reset(stmt);
    sqlite3_bind_text(stmt, 1, recordType.data(), static_cast<int>(recordType.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_double(stmt, 2, after);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      // Reading every column as text makes SQLite produce each value, as a pull returning whole
      // rows would.
      for (int column = 0; column < 7; ++column) (void)sqlite3_column_text(stmt, column);
      ++rows;
    }
  }
  return rows;
}

void PlainRecordTable::insertInTransactionsOf400(
    const std::vector<std::pair<std::string, std::string>>& rows, double date, double dateStep) {
  // For example, 1,000 rows with dateStep 0.001 make three transactions of 400, 400 and 200 rows,
  // dated date, date+0.001 and date+0.002.
  for (size_t start = 0; start < rows.size(); start += 400, date += dateStep) {
    sqlite3_exec(state_->db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (size_t i = start; i < rows.size() && i < start + 400; ++i) {
      sqlite3_reset(state_->insert);
      sqlite3_bind_text(state_->insert, 1, rows[i].first.data(),
                        static_cast<int>(rows[i].first.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(state_->insert, 2, rows[i].second.data(),
                        static_cast<int>(rows[i].second.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(state_->insert, 3, date);
      sqlite3_bind_double(state_->insert, 4, date);
      // OR REPLACE overwrites a name already present, so repeating the same rows keeps the row
      // count.
      sqlite3_step(state_->insert);
    }
    sqlite3_exec(state_->db, "COMMIT", nullptr, nullptr, nullptr);
  }
}

void PlainRecordTable::beginRead() {
  // A deferred transaction takes its snapshot only at its first read; the lookup makes that read,
  // and its statement is left unreset, so the read stays open.
  sqlite3_exec(state_->db, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
  (void)lookup("modifications_default");
}

void PlainRecordTable::endRead() {
  // Resetting the lookup ends its pending read, so the COMMIT can close the transaction.
  sqlite3_reset(state_->lookup);
  sqlite3_exec(state_->db, "COMMIT", nullptr, nullptr, nullptr);
}

}  // namespace floors
