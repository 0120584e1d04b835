#include "platform/activitykit/activity_store.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>

#include "platform/foundation/uuid.h"

namespace activitykit::detail {
namespace {

using foundation::Error;
using foundation::ErrorOr;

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
    PRIMARY KEY(activityId, presentation));
)";

Error storeError(sqlite3* db, const std::string& what) {
  std::string detail = db ? sqlite3_errmsg(db) : "out of memory";
  return Error("ActivityKit", 1, "The live-activity store could not " + what,
               "live-activity store: cannot " + what + ": " + detail);
}

// Bound of the write-ahead log between checkpoints: once a checkpoint has copied it into the
// database, a larger log is cut back to this size.
constexpr const char* kJournalSizeLimit = "PRAGMA journal_size_limit=1048576";

// One connection per process, for the store file used last: every call holds the lock for its
// whole work, so statements never interleave. Another process's writer is waited for by SQLite.
// It is closed when the process exits, which folds the write-ahead log into the database file.
struct Connection {
  std::mutex mutex;
  std::string path;
  sqlite3* db = nullptr;
  bool closed = false;
};

Connection& connection() {
  static auto* c = new Connection;  // Never destroyed: calls may come while the process exits.
  return *c;
}

// Stores written before the drawn revision was kept get its columns; their activities count as
// not drawn, so they are drawn once more.
void addRevisionColumns(sqlite3* db) {
  sqlite3_stmt* probe = nullptr;
  bool present = sqlite3_prepare_v2(db, "SELECT revision, drawnRevision FROM activities LIMIT 0",
                                    -1, &probe, nullptr) == SQLITE_OK;
  sqlite3_finalize(probe);
  if (present) return;
  // Another process may add them at the same moment: a column that exists already is no error.
  sqlite3_exec(db, "ALTER TABLE activities ADD COLUMN revision INTEGER NOT NULL DEFAULT 0", nullptr,
               nullptr, nullptr);
  sqlite3_exec(db, "ALTER TABLE activities ADD COLUMN drawnRevision INTEGER", nullptr, nullptr,
               nullptr);
}

void closeAtExit() { ActivityStore::closeConnection(); }

ErrorOr<sqlite3*> open(Connection& c, const std::string& path) {
  if (c.closed) {
    return Error("ActivityKit", 1, "The live-activity store could not be opened",
                 "live-activity store: it is closed: the process is ending");
  }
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
  // The journal mode is kept in the file; a second process may hold the lock while it is set.
  // Write-ahead logging lets readers go on while another process writes; with it, "normal"
  // syncing keeps the file sound and spares a disk flush per change.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db, kJournalSizeLimit, nullptr, nullptr, nullptr);
  if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    Error error = storeError(db, "be set up at " + path);
    sqlite3_close(db);
    return error;
  }
  addRevisionColumns(db);
  static bool closesAtExit = (std::atexit(closeAtExit), true);
  (void)closesAtExit;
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

  bool ok() const { return stmt_ != nullptr; }
  Statement& bind(int index, const std::string& text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bind(int index, int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  Statement& bind(int index, double value) {
    sqlite3_bind_double(stmt_, index, value);
    return *this;
  }
  Statement& bind(int index, const std::optional<foundation::Date>& date) {
    if (date) {
      sqlite3_bind_double(stmt_, index, date->timeIntervalSince1970());
    } else {
      sqlite3_bind_null(stmt_, index);
    }
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  std::string text(int column) const {
    auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return data ? std::string(data, sqlite3_column_bytes(stmt_, column)) : std::string();
  }
  double number(int column) const { return sqlite3_column_double(stmt_, column); }
  int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::optional<foundation::Date> date(int column) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
    return foundation::Date::fromTimeIntervalSince1970(sqlite3_column_double(stmt_, column));
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// The columns that activityFrom() reads, in its order.
#define ACTIVITY_COLUMNS "id, attributesType, content, staleDate, relevanceScore, revision"

StoredActivity activityFrom(const Statement& s) {
  return {s.text(0), s.text(1), s.text(2), s.date(3), s.number(4), s.integer(5)};
}

// Runs `sql` (no results) once.
ErrorOr<void> execute(sqlite3* db, const char* sql, const std::string& what) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return storeError(db, what);
  return {};
}

}  // namespace

std::string ActivityStore::pathInDevice(const std::string& deviceDirectory) {
  return (std::filesystem::path(deviceDirectory) / "live_activities.sqlite").string();
}

ErrorOr<std::optional<std::string>> ActivityStore::insert(const std::string& attributesType,
                                                          const std::string& codedAttributes,
                                                          const CodedContent& content,
                                                          long maxRunning) const {
  return withDatabase<std::optional<std::string>>(
      path_, [&](sqlite3* db) -> ErrorOr<std::optional<std::string>> {
        // Immediate: no other process can add an activity between the count and the insert.
        TRY(execute(db, "BEGIN IMMEDIATE", "start a request"));
        auto result = [&]() -> ErrorOr<std::optional<std::string>> {
          Statement count(db, "SELECT COUNT(*) FROM activities");
          if (count.step() != SQLITE_ROW) return storeError(db, "count the running activities");
          if (count.number(0) >= static_cast<double>(maxRunning)) {
            return std::optional<std::string>();
          }
          std::string id = foundation::UUID().uuidString();
          Statement add(db,
                        "INSERT INTO activities(id, attributesType, attributes, content, "
                        "staleDate, relevanceScore) VALUES(?, ?, ?, ?, ?, ?)");
          add.bind(1, id)
              .bind(2, attributesType)
              .bind(3, codedAttributes)
              .bind(4, content.state)
              .bind(5, content.staleDate)
              .bind(6, content.relevanceScore);
          if (add.step() != SQLITE_DONE) return storeError(db, "keep the new activity");
          return std::optional<std::string>(std::move(id));
        }();
        if (!result || !*result) {
          sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
          return result;
        }
        TRY(execute(db, "COMMIT", "keep the new activity"));
        return result;
      });
}

ErrorOr<std::vector<StoredActivity>> ActivityStore::running(
    const std::optional<std::string>& attributesType) const {
  return withDatabase<std::vector<StoredActivity>>(
      path_, [&](sqlite3* db) -> ErrorOr<std::vector<StoredActivity>> {
        Statement list(db, attributesType ? "SELECT " ACTIVITY_COLUMNS
                                            " FROM activities WHERE attributesType = ? ORDER BY seq"
                                          : "SELECT " ACTIVITY_COLUMNS
                                            " FROM activities ORDER BY seq");
        if (attributesType) list.bind(1, *attributesType);
        std::vector<StoredActivity> result;
        int rc;
        while ((rc = list.step()) == SQLITE_ROW) result.push_back(activityFrom(list));
        if (rc != SQLITE_DONE) return storeError(db, "list the running activities");
        return result;
      });
}

ErrorOr<std::optional<StoredActivity>> ActivityStore::find(const std::string& id) const {
  return withDatabase<std::optional<StoredActivity>>(
      path_, [&](sqlite3* db) -> ErrorOr<std::optional<StoredActivity>> {
        Statement one(db, "SELECT " ACTIVITY_COLUMNS " FROM activities WHERE id = ?");
        one.bind(1, id);
        int rc = one.step();
        if (rc == SQLITE_ROW) return std::optional<StoredActivity>(activityFrom(one));
        if (rc != SQLITE_DONE) return storeError(db, "read an activity");
        return std::optional<StoredActivity>();
      });
}

ErrorOr<bool> ActivityStore::update(const std::string& id, const CodedContent& content) const {
  return withDatabase<bool>(path_, [&](sqlite3* db) -> ErrorOr<bool> {
    Statement change(db,
                     "UPDATE activities SET content = ?, staleDate = ?, relevanceScore = ?, "
                     "revision = revision + 1 WHERE id = ?");
    change.bind(1, content.state).bind(2, content.staleDate).bind(3, content.relevanceScore);
    change.bind(4, id);
    if (change.step() != SQLITE_DONE) return storeError(db, "update an activity");
    return sqlite3_changes(db) > 0;
  });
}

ErrorOr<bool> ActivityStore::remove(const std::string& id) const {
  return withDatabase<bool>(path_, [&](sqlite3* db) -> ErrorOr<bool> {
    TRY(execute(db, "BEGIN IMMEDIATE", "end an activity"));
    auto result = [&]() -> ErrorOr<bool> {
      Statement drop(db, "DELETE FROM activities WHERE id = ?");
      drop.bind(1, id);
      if (drop.step() != SQLITE_DONE) return storeError(db, "end an activity");
      bool wasRunning = sqlite3_changes(db) > 0;
      Statement dropDrawings(db, "DELETE FROM drawings WHERE activityId = ?");
      dropDrawings.bind(1, id);
      if (dropDrawings.step() != SQLITE_DONE) return storeError(db, "end an activity");
      return wasRunning;
    }();
    if (!result) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      return result;
    }
    TRY(execute(db, "COMMIT", "end an activity"));
    return result;
  });
}

ErrorOr<void> ActivityStore::markDrawn(const std::string& id, int64_t revision) const {
  return withDatabase<void>(path_, [&](sqlite3* db) -> ErrorOr<void> {
    // Never back: a drawing of older content that ends late leaves a newer mark as it is.
    Statement mark(db,
                   "UPDATE activities SET drawnRevision = ?2 WHERE id = ?1 "
                   "AND (drawnRevision IS NULL OR drawnRevision < ?2)");
    mark.bind(1, id).bind(2, revision);
    if (mark.step() != SQLITE_DONE) return storeError(db, "note a drawing");
    return {};
  });
}

ErrorOr<std::vector<std::string>> ActivityStore::behindInDrawing() const {
  return withDatabase<std::vector<std::string>>(
      path_, [&](sqlite3* db) -> ErrorOr<std::vector<std::string>> {
        Statement list(db,
                       "SELECT id FROM activities "
                       "WHERE drawnRevision IS NULL OR drawnRevision < revision ORDER BY seq");
        std::vector<std::string> result;
        int rc;
        while ((rc = list.step()) == SQLITE_ROW) result.push_back(list.text(0));
        if (rc != SQLITE_DONE) return storeError(db, "list the activities not yet drawn");
        return result;
      });
}

void ActivityStore::closeConnection() {
  auto& c = connection();
  std::lock_guard lock(c.mutex);
  c.closed = true;
  if (!c.db) return;
  // Every statement is finalised when its call ends, so the close succeeds; as the file's last
  // connection it folds the write-ahead log into the database and removes the log files.
  if (sqlite3_close(c.db) != SQLITE_OK) {
    std::fprintf(stderr, "ActivityKit: live-activity store: cannot close: %s\n",
                 sqlite3_errmsg(c.db));
  }
  c.db = nullptr;
}

ErrorOr<bool> ActivityStore::saveDrawing(const std::string& id,
                                         const ActivityDrawing& drawing) const {
  return withDatabase<bool>(path_, [&](sqlite3* db) -> ErrorOr<bool> {
    // One statement, so a drawing never outlives an activity that ends meanwhile.
    Statement keep(db,
                   "INSERT OR REPLACE INTO drawings(activityId, presentation, answer, rendering) "
                   "SELECT ?1, ?2, ?3, ?4 WHERE EXISTS (SELECT 1 FROM activities WHERE id = ?1)");
    keep.bind(1, id).bind(2, drawing.presentation).bind(3, drawing.answer);
    keep.bind(4, drawing.rendering);
    if (keep.step() != SQLITE_DONE) return storeError(db, "keep a drawing");
    return sqlite3_changes(db) > 0;
  });
}

ErrorOr<std::vector<ActivityDrawing>> ActivityStore::drawings(const std::string& id) const {
  return withDatabase<std::vector<ActivityDrawing>>(
      path_, [&](sqlite3* db) -> ErrorOr<std::vector<ActivityDrawing>> {
        Statement list(db,
                       "SELECT presentation, answer, rendering FROM drawings "
                       "WHERE activityId = ? ORDER BY presentation");
        list.bind(1, id);
        std::vector<ActivityDrawing> result;
        int rc;
        while ((rc = list.step()) == SQLITE_ROW) {
          result.push_back({list.text(0), list.text(1), list.text(2)});
        }
        if (rc != SQLITE_DONE) return storeError(db, "read the drawings");
        return result;
      });
}

}  // namespace activitykit::detail
