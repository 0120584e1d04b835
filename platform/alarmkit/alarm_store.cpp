#include "platform/alarmkit/alarm_store.h"

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <mutex>

namespace alarmkit::detail {
namespace {

using foundation::Error;
using foundation::ErrorOr;

constexpr const char* kSchema = R"(
  CREATE TABLE IF NOT EXISTS alarms(
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    countdownDuration REAL NOT NULL,
    firesAt REAL NOT NULL,
    metadataType TEXT NOT NULL,
    attributes TEXT NOT NULL,
    sound TEXT NOT NULL);
)";

Error storeError(sqlite3* db, const std::string& what) {
  std::string detail = db ? sqlite3_errmsg(db) : "out of memory";
  return Error(kAlarmErrorDomain, static_cast<int>(AlarmError::persistenceFailure),
               "The alarm store could not " + what, "alarm store: cannot " + what + ": " + detail);
}

// One connection per process, for the store file used last; every call holds the lock for its
// whole work. Another process's writer is waited for by SQLite.
struct Connection {
  std::mutex mutex;
  std::string path;
  sqlite3* db = nullptr;
};

Connection& connection() {
  static auto* c = new Connection;  // Never destroyed: calls may come while the process exits.
  return *c;
}

ErrorOr<sqlite3*> open(Connection& c, const std::string& path) {
  if (c.db && c.path == path) return c.db;
  if (c.db) {
    sqlite3_close(c.db);
    c.db = nullptr;
  }
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    Error error = storeError(db, "be opened at " + path);
    sqlite3_close(db);
    return error;
  }
  sqlite3_busy_timeout(db, 10000);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    Error error = storeError(db, "be set up at " + path);
    sqlite3_close(db);
    return error;
  }
  c.db = db;
  c.path = path;
  return db;
}

template <typename T>
ErrorOr<T> withDatabase(const std::string& path, const std::function<ErrorOr<T>(sqlite3*)>& work) {
  auto& c = connection();
  std::lock_guard lock(c.mutex);
  sqlite3* db = TRY(open(c, path));
  return work(db);
}

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, const std::string& text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bind(int index, double value) {
    sqlite3_bind_double(stmt_, index, value);
    return *this;
  }
  int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  std::string text(int column) const {
    auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return data ? std::string(data, sqlite3_column_bytes(stmt_, column)) : std::string();
  }
  double number(int column) const { return sqlite3_column_double(stmt_, column); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

constexpr const char* kColumns = "id, countdownDuration, firesAt, metadataType, attributes, sound";

StoredAlarm alarmFrom(const Statement& s) {
  return {s.text(0), {s.number(1), s.text(3), s.text(4), s.text(5)}, s.number(2)};
}

ErrorOr<void> execute(sqlite3* db, const char* sql, const std::string& what) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return storeError(db, what);
  return {};
}

}  // namespace

std::string AlarmStore::pathInDevice(const std::string& deviceDirectory) {
  return (std::filesystem::path(deviceDirectory) / "alarms.sqlite").string();
}

ErrorOr<AlarmStore::Insertion> AlarmStore::insert(const StoredAlarm& alarm, long maxAlarms) const {
  return withDatabase<Insertion>(path_, [&](sqlite3* db) -> ErrorOr<Insertion> {
    // Immediate: no other process can schedule between the checks and the insert.
    TRY(execute(db, "BEGIN IMMEDIATE", "schedule an alarm"));
    auto result = [&]() -> ErrorOr<Insertion> {
      Statement taken(db, "SELECT COUNT(*) FROM alarms WHERE id = ?");
      taken.bind(1, alarm.id);
      if (taken.step() != SQLITE_ROW) return storeError(db, "look up an alarm");
      if (taken.number(0) > 0) return Insertion::alreadyScheduled;
      Statement count(db, "SELECT COUNT(*) FROM alarms");
      if (count.step() != SQLITE_ROW) return storeError(db, "count the scheduled alarms");
      if (count.number(0) >= static_cast<double>(maxAlarms)) return Insertion::limitReached;
      Statement add(db,
                    "INSERT INTO alarms(id, countdownDuration, firesAt, metadataType, attributes, "
                    "sound) VALUES(?, ?, ?, ?, ?, ?)");
      add.bind(1, alarm.id)
          .bind(2, alarm.alarm.countdownDuration)
          .bind(3, alarm.firesAt)
          .bind(4, alarm.alarm.metadataType)
          .bind(5, alarm.alarm.attributes)
          .bind(6, alarm.alarm.sound);
      if (add.step() != SQLITE_DONE) return storeError(db, "keep the new alarm");
      return Insertion::inserted;
    }();
    if (!result || *result != Insertion::inserted) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      return result;
    }
    TRY(execute(db, "COMMIT", "keep the new alarm"));
    return result;
  });
}

ErrorOr<bool> AlarmStore::remove(const std::string& id) const {
  return withDatabase<bool>(path_, [&](sqlite3* db) -> ErrorOr<bool> {
    Statement drop(db, "DELETE FROM alarms WHERE id = ?");
    drop.bind(1, id);
    if (drop.step() != SQLITE_DONE) return storeError(db, "remove an alarm");
    return sqlite3_changes(db) > 0;
  });
}

ErrorOr<std::vector<StoredAlarm>> AlarmStore::all() const {
  return withDatabase<std::vector<StoredAlarm>>(
      path_, [&](sqlite3* db) -> ErrorOr<std::vector<StoredAlarm>> {
        std::string sql = std::string("SELECT ") + kColumns + " FROM alarms ORDER BY seq";
        Statement list(db, sql.c_str());
        std::vector<StoredAlarm> result;
        int rc;
        while ((rc = list.step()) == SQLITE_ROW) result.push_back(alarmFrom(list));
        if (rc != SQLITE_DONE) return storeError(db, "list the scheduled alarms");
        return result;
      });
}

ErrorOr<std::optional<StoredAlarm>> AlarmStore::find(const std::string& id) const {
  return withDatabase<std::optional<StoredAlarm>>(
      path_, [&](sqlite3* db) -> ErrorOr<std::optional<StoredAlarm>> {
        std::string sql = std::string("SELECT ") + kColumns + " FROM alarms WHERE id = ?";
        Statement one(db, sql.c_str());
        one.bind(1, id);
        int rc = one.step();
        if (rc == SQLITE_ROW) return std::optional<StoredAlarm>(alarmFrom(one));
        if (rc != SQLITE_DONE) return storeError(db, "read an alarm");
        return std::optional<StoredAlarm>();
      });
}

}  // namespace alarmkit::detail
