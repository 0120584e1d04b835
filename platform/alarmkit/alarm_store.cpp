#include "platform/alarmkit/alarm_store.h"

#include <filesystem>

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

// Never destroyed, like the connection holders: a call that comes while the process exits still
// finds the store's name and error.
const sqlite::StoreKind& kStoreKind = *new sqlite::StoreKind{
    kAlarmErrorDomain, AlarmError::persistenceFailure, "alarm store", kSchema};

// One connection per process, for the store file used last; every call holds it for its whole
// work. Another process's writer is waited for by SQLite. It is closed when the process exits,
// which folds the write-ahead log into the database file.
sqlite::Database& database() { return sqlite::sharedDatabase(kStoreKind); }

using Held = sqlite::Database::Held;

constexpr const char* kColumns = "id, countdownDuration, firesAt, metadataType, attributes, sound";

StoredAlarm alarmFrom(const Statement& s) {
  return {s.text(0), {s.number(1), s.text(3), s.text(4), s.text(5)}, s.number(2)};
}

}  // namespace

std::string AlarmStore::pathInDevice(const std::string& deviceDirectory) {
  return (std::filesystem::path(deviceDirectory) / "alarms.sqlite").string();
}

ErrorOr<AlarmStore::Insertion> AlarmStore::insert(const StoredAlarm& alarm, long maxAlarms) const {
  // Immediate: no other process can schedule between the checks and the insert.
  return database().inTransaction<Insertion>(
      path_, "keep the new alarm",
      [&](Held& held) -> ErrorOr<Insertion> {
        auto count = [](const Statement& row) { return row.integer(0); };
        Statement& taken = held.prepared("SELECT COUNT(*) FROM alarms WHERE id = ?");
        taken.bind(1, alarm.id);
        auto withId = TRY(taken.first(kStoreKind, "look up an alarm", count));
        if (!withId) return held.error("look up an alarm");
        if (*withId > 0) return Insertion::alreadyScheduled;
        Statement& all = held.prepared("SELECT COUNT(*) FROM alarms");
        auto scheduled = TRY(all.first(kStoreKind, "count the scheduled alarms", count));
        if (!scheduled) return held.error("count the scheduled alarms");
        if (*scheduled >= maxAlarms) return Insertion::limitReached;
        Statement& add = held.prepared(
            "INSERT INTO alarms(id, countdownDuration, firesAt, metadataType, attributes, "
            "sound) VALUES(?, ?, ?, ?, ?, ?)");
        add.bind(1, alarm.id)
            .bind(2, alarm.alarm.countdownDuration)
            .bind(3, alarm.firesAt)
            .bind(4, alarm.alarm.metadataType)
            .bind(5, alarm.alarm.attributes)
            .bind(6, alarm.alarm.sound);
        TRY(add.run(kStoreKind, "keep the new alarm"));
        return Insertion::inserted;
      },
      [](const Insertion& insertion) { return insertion == Insertion::inserted; });
}

ErrorOr<bool> AlarmStore::remove(const std::string& id) const {
  return database().withHeld<bool>(path_, [&](Held& held) -> ErrorOr<bool> {
    Statement& drop = held.prepared("DELETE FROM alarms WHERE id = ?");
    drop.bind(1, id);
    TRY(drop.run(kStoreKind, "remove an alarm"));
    return sqlite3_changes(held.db()) > 0;
  });
}

ErrorOr<std::vector<StoredAlarm>> AlarmStore::all() const {
  return database().withHeld<std::vector<StoredAlarm>>(
      path_, [&](Held& held) -> ErrorOr<std::vector<StoredAlarm>> {
        Statement& list =
            held.prepared(std::string("SELECT ") + kColumns + " FROM alarms ORDER BY seq");
        return list.rows(kStoreKind, "list the scheduled alarms", alarmFrom);
      });
}

ErrorOr<std::optional<StoredAlarm>> AlarmStore::find(const std::string& id) const {
  return database().withHeld<std::optional<StoredAlarm>>(
      path_, [&](Held& held) -> ErrorOr<std::optional<StoredAlarm>> {
        Statement& one =
            held.prepared(std::string("SELECT ") + kColumns + " FROM alarms WHERE id = ?");
        one.bind(1, id);
        return one.first(kStoreKind, "read an alarm", alarmFrom);
      });
}

}  // namespace alarmkit::detail
