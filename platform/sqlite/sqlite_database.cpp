#include "platform/sqlite/sqlite_database.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/foundation/diagnostics.h"

namespace sqlite {
namespace {

using foundation::Error;
using foundation::ErrorOr;

// Bound of the write-ahead log between checkpoints: once a checkpoint has copied it into the
// database, a larger log is cut back to this size.
constexpr const char* kJournalSizeLimit = "PRAGMA journal_size_limit=1048576";

// Every database made, to be closed at exit. Never destroyed: calls may come while the process
// exits, and the databases themselves live as long.
struct Registry {
  std::mutex mutex;
  std::vector<Database*> databases;
};

Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

bool execute(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void closeAllAtExit() {
  auto& r = registry();
  std::vector<Database*> databases;
  {
    std::lock_guard lock(r.mutex);
    databases = r.databases;
  }
  for (Database* database : databases) database->close();
}

}  // namespace

Error StoreKind::error(sqlite3* db, const std::string& what) const {
  std::string detail = db ? sqlite3_errmsg(db) : "out of memory";
  return Error(domain, code, "The " + name + " could not " + what,
               name + ": cannot " + what + ": " + detail);
}

Database::Database(StoreKind kind) : kind_(std::move(kind)) {
  static bool closesAtExit = (std::atexit(closeAllAtExit), true);
  (void)closesAtExit;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.databases.push_back(this);
}

Database::~Database() {
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase(r.databases, this);
  }
  close();
}

ErrorOr<sqlite3*> Database::open(const std::string& path) {
  if (closed_) {
    return Error(kind_.domain, kind_.code, "The " + kind_.name + " could not be opened",
                 kind_.name + ": it is closed: the process is ending");
  }
  if (db_ && path_ == path) return db_;
  if (db_) {
    statements_.clear();
    sqlite3_close(db_);
    db_ = nullptr;
  }
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    Error error = kind_.error(db, "be opened at " + path);
    sqlite3_close(db);
    return error;
  }
  sqlite3_busy_timeout(db, 10000);
  // The journal mode is kept in the file; a second process may hold the lock while it is set.
  // Write-ahead logging lets readers go on while another process writes; "full" syncing flushes
  // the log at every commit, so a commit that returned is on the disk (a power loss keeps it).
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db, kSynchronousSetting, nullptr, nullptr, nullptr);
  sqlite3_exec(db, kJournalSizeLimit, nullptr, nullptr, nullptr);
  if (sqlite3_exec(db, kind_.schema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    Error error = kind_.error(db, "be set up at " + path);
    sqlite3_close(db);
    return error;
  }
  if (kind_.migrate) {
    auto migrated = [&]() -> ErrorOr<void> {
      Transaction transaction =
          TRY(Transaction::begin(db, kind_, "be brought up to date at " + path));
      TRY(kind_.migrate(db, kind_));
      return transaction.commit();
    }();
    if (!migrated) {
      sqlite3_close(db);
      return migrated.error();
    }
  }
  db_ = db;
  path_ = path;
  return db;
}

ErrorOr<Database::Held> Database::hold(const std::string& path) {
  std::unique_lock lock(mutex_);
  sqlite3* db = TRY(open(path));
  return Held(*this, std::move(lock), db);
}

Database::Held::~Held() {
  if (lock_.owns_lock()) database_->resetPrepared();
}

void Database::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  statements_.clear();
  if (!db_) return;
  // Every statement is finalised when its call ends, so the close succeeds; as the file's last
  // connection it folds the write-ahead log into the database and removes the log files.
  if (sqlite3_close(db_) != SQLITE_OK) {
    foundation::reportDiagnostic(
        "SQLite", kind_.domain + ": " + kind_.name + ": cannot close: " + sqlite3_errmsg(db_));
  }
  db_ = nullptr;
}

Statement& Database::prepared(const std::string& sql) {
  auto it = statements_.find(sql);
  if (it == statements_.end()) {
    it = statements_.emplace(sql, std::make_unique<Statement>(db_, sql)).first;
  } else {
    it->second->reset();
  }
  return *it->second;
}

void Database::resetPrepared() {
  // Stores prepare a handful of statements; a bound keeps one that makes many from growing. Run
  // between two calls' work, so no statement is in use.
  constexpr size_t kMaximumKeptStatements = 64;
  if (statements_.size() > kMaximumKeptStatements) statements_.clear();
  for (auto& [sql, statement] : statements_) statement->reset();
}

Database& sharedDatabase(const StoreKind& kind) { return sharedDatabase(kind, std::string()); }

Database& sharedDatabase(const StoreKind& kind, const std::string& path) {
  // Never destroyed: calls may come while the process exits.
  static auto* mutex = new std::mutex;
  static auto* databases =
      new std::map<std::pair<std::string, std::string>, std::unique_ptr<Database>>;
  std::lock_guard lock(*mutex);
  auto& slot = (*databases)[{kind.name, path}];
  if (!slot) slot = std::make_unique<Database>(kind);
  return *slot;
}

ErrorOr<Transaction> Transaction::begin(sqlite3* db, const StoreKind& kind, std::string what,
                                        Mode mode) {
  const char* sql = mode == Mode::immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED";
  if (!execute(db, sql)) return kind.error(db, what);
  return Transaction(db, kind, std::move(what));
}

Transaction::Transaction(Transaction&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), kind_(other.kind_), what_(std::move(other.what_)) {}

ErrorOr<void> Transaction::commit() {
  if (!db_) return {};
  sqlite3* db = std::exchange(db_, nullptr);
  if (execute(db, "COMMIT")) return {};
  // The error names what failed: the commit's message is read before the rollback replaces it.
  foundation::Error failed = kind_->error(db, what_);
  execute(db, "ROLLBACK");
  return failed;
}

Transaction::~Transaction() {
  if (db_) execute(std::exchange(db_, nullptr), "ROLLBACK");
}

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
}

ErrorOr<void> Statement::run(const StoreKind& kind, const std::string& what) {
  int rc = step();
  reset();
  if (rc != SQLITE_DONE) return kind.error(db_, what);
  return {};
}

std::string Statement::text(int column) const {
  auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return data ? std::string(data, sqlite3_column_bytes(stmt_, column)) : std::string();
}

}  // namespace sqlite
