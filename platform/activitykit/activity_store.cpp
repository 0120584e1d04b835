#include "platform/activitykit/activity_store.h"

#include <filesystem>

#include "platform/foundation/uuid.h"
#include "platform/sqlite/sqlite_database.h"

namespace activitykit::detail {
namespace {

using foundation::ErrorOr;
using sqlite::Statement;

constexpr const char* kSchema = R"(
  CREATE TABLE IF NOT EXISTS activities(
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    attributesType TEXT NOT NULL,
    attributes TEXT NOT NULL,
    content TEXT NOT NULL,
    staleDate REAL,
    relevanceScore REAL NOT NULL,
    revision INTEGER NOT NULL DEFAULT 0,
    drawnRevision INTEGER);
  CREATE TABLE IF NOT EXISTS drawings(
    activityId TEXT NOT NULL,
    presentation TEXT NOT NULL,
    answer TEXT NOT NULL,
    rendering TEXT NOT NULL,
    revision INTEGER,
    PRIMARY KEY(activityId, presentation));
)";

// Whether the probe, a query of the columns, prepares: whether the columns are there.
bool hasColumns(sqlite3* db, const char* probe) { return Statement(db, probe).ok(); }

// Brings stores of older versions up to date. Runs in the open's immediate transaction, so no
// other process adds the columns at the same moment.
// - Stores written before the drawn revision was kept get its columns; their activities count
//   as not drawn, so they are drawn once more.
// - Stores written before each drawing kept the revision it was made from get that column,
//   empty for the drawings they hold: such a drawing is of no known content, so the next
//   complete drawing replaces it. The column may stay empty, so a store of the version before
//   still reads and writes the file.
ErrorOr<void> addRevisionColumns(sqlite3* db, const sqlite::StoreKind& kind) {
  if (!hasColumns(db, "SELECT revision, drawnRevision FROM activities LIMIT 0")) {
    for (const char* sql : {"ALTER TABLE activities ADD COLUMN revision INTEGER NOT NULL DEFAULT 0",
                            "ALTER TABLE activities ADD COLUMN drawnRevision INTEGER"}) {
      TRY(Statement(db, sql).run(kind, "add the drawn revision"));
    }
  }
  if (!hasColumns(db, "SELECT revision FROM drawings LIMIT 0")) {
    TRY(Statement(db, "ALTER TABLE drawings ADD COLUMN revision INTEGER")
            .run(kind, "add the drawings' revision"));
  }
  return {};
}

// Never destroyed, like the connection holders: a call that comes while the process exits still
// finds the store's name and error.
const sqlite::StoreKind& kStoreKind =
    *new sqlite::StoreKind{kActivityKitErrorDomain, ActivityKitError::storeFailure,
                           "live-activity store", kSchema, addRevisionColumns};

// One connection per process, for the store file used last: every call holds it for its whole
// work, so statements never interleave. Another process's writer is waited for by SQLite. It is
// closed when the process exits, which folds the write-ahead log into the database file.
sqlite::Database& database() { return sqlite::sharedDatabase(kStoreKind); }

using Held = sqlite::Database::Held;

// Dates are kept as seconds since 1970, none as null.
void bindDate(Statement& s, int index, const std::optional<foundation::Date>& date) {
  if (date) {
    s.bind(index, date->timeIntervalSince1970());
  } else {
    s.bindNull(index);
  }
}

std::optional<foundation::Date> dateAt(const Statement& s, int column) {
  if (s.isNull(column)) return std::nullopt;
  return foundation::Date::fromTimeIntervalSince1970(s.number(column));
}

// The columns that activityFrom() reads, in its order.
#define ACTIVITY_COLUMNS "id, attributesType, content, staleDate, relevanceScore, revision"

StoredActivity activityFrom(const Statement& s) {
  return {s.text(0), s.text(1), s.text(2), dateAt(s, 3), s.number(4), s.integer(5)};
}

}  // namespace

std::string ActivityStore::pathInDevice(const std::string& deviceDirectory) {
  return (std::filesystem::path(deviceDirectory) / "live_activities.sqlite").string();
}

ErrorOr<std::optional<std::string>> ActivityStore::insert(const std::string& attributesType,
                                                          const std::string& codedAttributes,
                                                          const CodedContent& content,
                                                          long maxRunning) const {
  // Immediate: no other process can add an activity between the count and the insert.
  return database().inTransaction<std::optional<std::string>>(
      path_, "keep the new activity",
      [&](Held& held) -> ErrorOr<std::optional<std::string>> {
        Statement& count = held.prepared("SELECT COUNT(*) FROM activities");
        auto running = TRY(count.first(kStoreKind, "count the running activities",
                                       [](const Statement& row) { return row.number(0); }));
        if (!running) return held.error("count the running activities");
        if (*running >= static_cast<double>(maxRunning)) return std::optional<std::string>();
        std::string id = foundation::UUID().uuidString();
        Statement& add = held.prepared(
            "INSERT INTO activities(id, attributesType, attributes, content, staleDate, "
            "relevanceScore) VALUES(?, ?, ?, ?, ?, ?)");
        add.bind(1, id)
            .bind(2, attributesType)
            .bind(3, codedAttributes)
            .bind(4, content.state)
            .bind(6, content.relevanceScore);
        bindDate(add, 5, content.staleDate);
        TRY(add.run(kStoreKind, "keep the new activity"));
        return std::optional<std::string>(std::move(id));
      },
      [](const std::optional<std::string>& id) { return id.has_value(); });
}

ErrorOr<std::vector<StoredActivity>> ActivityStore::running(
    const std::optional<std::string>& attributesType) const {
  return database().withHeld<std::vector<StoredActivity>>(
      path_, [&](Held& held) -> ErrorOr<std::vector<StoredActivity>> {
        Statement& list = held.prepared(
            attributesType ? "SELECT " ACTIVITY_COLUMNS
                             " FROM activities WHERE attributesType = ? ORDER BY seq"
                           : "SELECT " ACTIVITY_COLUMNS " FROM activities ORDER BY seq");
        if (attributesType) list.bind(1, *attributesType);
        return list.rows(kStoreKind, "list the running activities", activityFrom);
      });
}

ErrorOr<std::optional<StoredActivity>> ActivityStore::find(const std::string& id) const {
  return database().withHeld<std::optional<StoredActivity>>(
      path_, [&](Held& held) -> ErrorOr<std::optional<StoredActivity>> {
        Statement& one = held.prepared("SELECT " ACTIVITY_COLUMNS " FROM activities WHERE id = ?");
        one.bind(1, id);
        return one.first(kStoreKind, "read an activity", activityFrom);
      });
}

ErrorOr<bool> ActivityStore::update(const std::string& id, const CodedContent& content) const {
  return database().withHeld<bool>(path_, [&](Held& held) -> ErrorOr<bool> {
    Statement& change = held.prepared(
        "UPDATE activities SET content = ?, staleDate = ?, relevanceScore = ?, "
        "revision = revision + 1 WHERE id = ?");
    change.bind(1, content.state).bind(3, content.relevanceScore);
    bindDate(change, 2, content.staleDate);
    change.bind(4, id);
    TRY(change.run(kStoreKind, "update an activity"));
    return sqlite3_changes(held.db()) > 0;
  });
}

ErrorOr<bool> ActivityStore::remove(const std::string& id) const {
  return database().inTransaction<bool>(path_, "end an activity", [&](Held& held) -> ErrorOr<bool> {
    Statement& drop = held.prepared("DELETE FROM activities WHERE id = ?");
    drop.bind(1, id);
    TRY(drop.run(kStoreKind, "end an activity"));
    bool wasRunning = sqlite3_changes(held.db()) > 0;
    Statement& dropDrawings = held.prepared("DELETE FROM drawings WHERE activityId = ?");
    dropDrawings.bind(1, id);
    TRY(dropDrawings.run(kStoreKind, "end an activity"));
    return wasRunning;
  });
}

ErrorOr<bool> ActivityStore::markDrawn(const std::string& id, int64_t revision) const {
  return database().inTransaction<bool>(path_, "note a drawing", [&](Held& held) -> ErrorOr<bool> {
    // Only while the content is still the drawn one: a drawing of older content that ends late
    // notes nothing.
    Statement& mark =
        held.prepared("UPDATE activities SET drawnRevision = ?2 WHERE id = ?1 AND revision = ?2");
    mark.bind(1, id).bind(2, revision);
    TRY(mark.run(kStoreKind, "note a drawing"));
    if (sqlite3_changes(held.db()) == 0) return false;
    // Drawings of other content (a presentation this drawing no longer offers) go, so what is
    // noted as drawn is every drawing kept.
    Statement& stale = held.prepared(
        "DELETE FROM drawings WHERE activityId = ?1 AND (revision IS NULL OR revision != ?2)");
    stale.bind(1, id).bind(2, revision);
    TRY(stale.run(kStoreKind, "note a drawing"));
    return true;
  });
}

ErrorOr<std::vector<std::string>> ActivityStore::behindInDrawing() const {
  return database().withHeld<std::vector<std::string>>(
      path_, [&](Held& held) -> ErrorOr<std::vector<std::string>> {
        Statement& list = held.prepared(
            "SELECT id FROM activities "
            "WHERE drawnRevision IS NULL OR drawnRevision < revision ORDER BY seq");
        return list.rows(kStoreKind, "list the activities not yet drawn",
                         [](const Statement& row) { return row.text(0); });
      });
}

void ActivityStore::closeConnection() { database().close(); }

ErrorOr<bool> ActivityStore::saveDrawing(const std::string& id, int64_t revision,
                                         const ActivityDrawing& drawing) const {
  return database().withHeld<bool>(path_, [&](Held& held) -> ErrorOr<bool> {
    // One statement, so a drawing is kept only of the content the store holds at that moment:
    // never of an activity that has ended, nor of content that another update (of this process
    // or another) has replaced meanwhile.
    Statement& keep = held.prepared(
        "INSERT OR REPLACE INTO drawings(activityId, presentation, answer, rendering, "
        "revision) SELECT ?1, ?2, ?3, ?4, ?5 WHERE EXISTS "
        "(SELECT 1 FROM activities WHERE id = ?1 AND revision = ?5)");
    keep.bind(1, id).bind(2, drawing.presentation).bind(3, drawing.answer);
    keep.bind(4, drawing.rendering).bind(5, revision);
    TRY(keep.run(kStoreKind, "keep a drawing"));
    return sqlite3_changes(held.db()) > 0;
  });
}

ErrorOr<std::vector<ActivityDrawing>> ActivityStore::drawings(const std::string& id) const {
  return database().withHeld<std::vector<ActivityDrawing>>(
      path_, [&](Held& held) -> ErrorOr<std::vector<ActivityDrawing>> {
        Statement& list = held.prepared(
            "SELECT presentation, answer, rendering FROM drawings "
            "WHERE activityId = ? ORDER BY presentation");
        list.bind(1, id);
        return list.rows(kStoreKind, "read the drawings", [](const Statement& row) {
          return ActivityDrawing{row.text(0), row.text(1), row.text(2)};
        });
      });
}

}  // namespace activitykit::detail
