#include "platform/alarmkit/alarm_store.h"

#include <filesystem>
#include <functional>

#include "platform/sqlite/sqlite_database.h"

namespace alarmkit::detail {
namespace {

using foundation::Error;
using foundation::ErrorOr;
using sqlite::Statement;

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

// One connection per process, for the store file used last; every call holds the lock for its
// whole work. Another process's writer is waited for by SQLite. It is closed when the process
// exits, which folds the write-ahead log into the database file.
sqlite::Database& database() {
  // Never destroyed: calls may come while the process exits.
  static auto* d = new sqlite::Database(
      {kAlarmErrorDomain, AlarmError::persistenceFailure, "alarm store", kSchema});
  return *d;
}

Error storeError(sqlite3* db, const std::string& what) { return database().kind().error(db, what); }

template <typename T>
ErrorOr<T> withDatabase(const std::string& path, const std::function<ErrorOr<T>(sqlite3*)>& work) {
  return database().withDatabase<T>(path, work);
}

constexpr const char* kColumns = "id, countdownDuration, firesAt, metadataType, attributes, sound";

StoredAlarm alarmFrom(const Statement& s) {
  return {s.text(0), {s.number(1), s.text(3), s.text(4), s.text(5)}, s.number(2)};
}

}  // namespace

std::string AlarmStore::pathInDevice(const std::string& deviceDirectory) {
  return (std::filesystem::path(deviceDirectory) / "alarms.sqlite").string();
}

ErrorOr<AlarmStore::Insertion> AlarmStore::insert(const StoredAlarm& alarm, long maxAlarms) const {
  return withDatabase<Insertion>(path_, [&](sqlite3* db) -> ErrorOr<Insertion> {
    // Immediate: no other process can schedule between the checks and the insert.
    return sqlite::inTransaction<Insertion>(
        db, database().kind(), "keep the new alarm",
        [&]() -> ErrorOr<Insertion> {
          Statement taken(db, "SELECT COUNT(*) FROM alarms WHERE id = ?");
          taken.bind(1, alarm.id);
          if (taken.step() != SQLITE_ROW) return storeError(db, "look up an alarm");
          if (taken.number(0) > 0) return Insertion::alreadyScheduled;
          Statement count(db, "SELECT COUNT(*) FROM alarms");
          if (count.step() != SQLITE_ROW) return storeError(db, "count the scheduled alarms");
          if (count.number(0) >= static_cast<double>(maxAlarms)) return Insertion::limitReached;
          Statement add(
              db,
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
        },
        [](const Insertion& insertion) { return insertion == Insertion::inserted; });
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
