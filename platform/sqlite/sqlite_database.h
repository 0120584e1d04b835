// A process-wide SQLite connection to one store file, opened on first use (write-ahead log,
// full syncing, the store's schema and migration) and closed when the process exits, which folds
// the log into the database so only its file remains; the prepared statements run on it; and the
// one way a store changes its file in a transaction.
//
// Durability: every connection runs with "PRAGMA synchronous=FULL", so in write-ahead-log mode a
// transaction's commit has reached the disk before the store answers: what a store reports as
// saved survives a power loss, not only a crash of the process.
//
// Thread-safe: a Database serialises every call on its one connection behind a mutex; a
// Statement belongs to the call that made it and is used on that call's thread only.
#pragma once

#include <sqlite3.h>

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/foundation/error_or.h"

namespace sqlite {

// What a store is called in its errors: "The <name> could not <what>", in its own domain.
struct StoreKind {
  std::string domain;
  foundation::ErrorCode code;
  std::string name;
  // Creates the store's tables; run on every open, so it must hold for an existing file.
  const char* schema;
  // Brings a file written by an older version up to the schema; none when null. It runs on the
  // connection being opened, in an immediate transaction, so two processes never migrate one
  // file at once; its failure fails the open, as the store's error.
  foundation::ErrorOr<void> (*migrate)(sqlite3* db, const StoreKind& kind) = nullptr;

  foundation::Error error(sqlite3* db, const std::string& what) const;
};

class Statement;

namespace detail {
template <typename T>
struct Keep {
  using type = std::function<bool(const T&)>;
};
template <>
struct Keep<void> {
  using type = std::nullptr_t;
};
}  // namespace detail

class Database {
 public:
  explicit Database(StoreKind kind);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // The connection to `path`, opened first (another path's connection is closed then), held
  // while the handle lives: no other call runs on it meanwhile. Its kept statements are reset
  // when the handle goes, so none is left mid-way holding a read open. On the thread that took
  // it; it fails once the connection has been closed.
  class Held {
   public:
    Held(Held&&) noexcept = default;
    Held& operator=(Held&&) = delete;  // would let a held connection go without its reset
    ~Held();
    sqlite3* db() const { return db_; }
    // The kept statement for `sql` (Database::prepared).
    Statement& prepared(const std::string& sql) const { return database_->prepared(sql); }
    // The store's error "could not <what>", with SQLite's message of the held connection.
    foundation::Error error(const std::string& what) const {
      return database_->kind().error(db_, what);
    }
    // Resets the kept statements between two pieces of work on the held connection.
    void resetStatements() { database_->resetPrepared(); }

   private:
    friend class Database;
    Held(Database& database, std::unique_lock<std::mutex> lock, sqlite3* db)
        : database_(&database), lock_(std::move(lock)), db_(db) {}
    Database* database_;
    std::unique_lock<std::mutex> lock_;
    sqlite3* db_;
  };
  foundation::ErrorOr<Held> hold(const std::string& path);

  // Runs `work` on the connection to `path` while holding it.
  template <typename T>
  foundation::ErrorOr<T> withHeld(const std::string& path,
                                  const std::function<foundation::ErrorOr<T>(Held&)>& work) {
    Held held = TRY(hold(path));
    return work(held);
  }

  // Runs `work` on the connection to `path`, held, in one immediate transaction: it takes the
  // file's write lock at once, so nothing another process writes can come between its reads and
  // its writes. It commits when `work` succeeds and, when `keep` is given, `keep` accepts its
  // value; otherwise it rolls back. A commit that fails is rolled back too, so the connection is
  // never left inside a transaction; the answer is then the store's error "could not <what>". A
  // transaction that cannot begin is the same error.
  template <typename T>
  foundation::ErrorOr<T> inTransaction(const std::string& path, const std::string& what,
                                       const std::function<foundation::ErrorOr<T>(Held&)>& work,
                                       const typename detail::Keep<T>::type& keep = nullptr);

  // Closes the connection; later calls fail. Every open database is closed at exit.
  void close();

  // The statement for `sql` on the open connection, prepared on its first use and kept until the
  // connection closes; it comes reset, with no bindings. Only while the connection is held.
  Statement& prepared(const std::string& sql);

  const StoreKind& kind() const { return kind_; }

 private:
  foundation::ErrorOr<sqlite3*> open(const std::string& path);
  void resetPrepared();

  StoreKind kind_;
  std::mutex mutex_;
  std::string path_;
  sqlite3* db_ = nullptr;
  bool closed_ = false;
  std::map<std::string, std::unique_ptr<Statement>, std::less<>> statements_;
};

// The process's connection holders, made on first use and never destroyed (calls may come while
// the process exits; each connection is closed at exit). Thread-safe. The first holds one
// connection for a kind of store, to the file used last (a call on another file closes it and
// opens that one); the second one connection per file of a kind of store.
Database& sharedDatabase(const StoreKind& kind);
Database& sharedDatabase(const StoreKind& kind, const std::string& path);

// The SQLite setting behind the stores' durability, applied to every connection.
inline constexpr const char* kSynchronousSetting = "PRAGMA synchronous=FULL";

// A transaction on `db`. An immediate one takes the file's write lock at once, so nothing another
// process writes can come between its reads and its writes. A deferred one, for reads only, takes
// no lock: in write-ahead-log mode its first read fixes the state of the file that all its reads
// see, while other processes go on saving. It ends by commit(), or by a rollback when it goes
// without one, so the connection is never left inside it. For work that spans several calls;
// Database::inTransaction runs one piece of work in one. On the thread that holds the
// connection, which must outlive it.
class Transaction {
 public:
  enum class Mode { immediate, deferred };
  // Fails with the store's error "could not <what>" when the transaction cannot begin.
  static foundation::ErrorOr<Transaction> begin(sqlite3* db, const StoreKind& kind,
                                                std::string what, Mode mode = Mode::immediate);
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  // A commit that fails is rolled back, and answers the store's error "could not <what>".
  foundation::ErrorOr<void> commit();

 private:
  Transaction(sqlite3* db, const StoreKind& kind, std::string what)
      : db_(db), kind_(&kind), what_(std::move(what)) {}
  sqlite3* db_;  // none once ended
  const StoreKind* kind_;
  std::string what_;
};

// A prepared statement, finalised when it goes out of scope; reset() runs it again with new
// parameters, so an operation prepares each statement once.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  Statement(sqlite3* db, const std::string& sql) : Statement(db, sql.c_str()) {}
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  Statement& bind(int index, const std::string& text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  template <std::integral Integer>
  requires(!std::same_as<Integer, bool>) Statement& bind(int index, Integer value) {
    sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(value));
    return *this;
  }
  Statement& bind(int index, double value) {
    sqlite3_bind_double(stmt_, index, value);
    return *this;
  }
  Statement& bindNull(int index) {
    sqlite3_bind_null(stmt_, index);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

  std::string text(int column) const;
  double number(int column) const { return sqlite3_column_double(stmt_, column); }
  int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

  // Runs a statement that answers no row; the store's error "could not <what>" when it fails.
  foundation::ErrorOr<void> run(const StoreKind& kind, const std::string& what);
  // Every row the statement answers, each made by `row(statement)`; the statement is reset
  // after. The store's error "could not <what>" when a step fails.
  template <typename Row>
  auto rows(const StoreKind& kind, const std::string& what, Row row)
      -> foundation::ErrorOr<std::vector<std::invoke_result_t<Row&, const Statement&>>> {
    std::vector<std::invoke_result_t<Row&, const Statement&>> result;
    int rc;
    while ((rc = step()) == SQLITE_ROW) result.push_back(row(static_cast<const Statement&>(*this)));
    reset();
    if (rc != SQLITE_DONE) return kind.error(db_, what);
    return result;
  }
  // The first row the statement answers, made by `row(statement)`, or none; reset after.
  template <typename Row>
  auto first(const StoreKind& kind, const std::string& what, Row row)
      -> foundation::ErrorOr<std::optional<std::invoke_result_t<Row&, const Statement&>>> {
    using Value = std::invoke_result_t<Row&, const Statement&>;
    int rc = step();
    std::optional<Value> result;
    if (rc == SQLITE_ROW) result.emplace(row(static_cast<const Statement&>(*this)));
    reset();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return kind.error(db_, what);
    return result;
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

template <typename T>
foundation::ErrorOr<T> Database::inTransaction(
    const std::string& path, const std::string& what,
    const std::function<foundation::ErrorOr<T>(Held&)>& work,
    const typename detail::Keep<T>::type& keep) {
  Held held = TRY(hold(path));
  Transaction transaction = TRY(Transaction::begin(held.db(), kind_, what));
  foundation::ErrorOr<T> result = work(held);
  bool commit = result.has_value();
  if constexpr (!std::is_void_v<T>) {
    if (commit && keep) commit = keep(*result);
  }
  if (!commit) return result;  // the transaction rolls back as it goes, before the hold ends
  TRY(transaction.commit());
  return result;
}

}  // namespace sqlite
