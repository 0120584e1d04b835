// A process-wide SQLite connection to one store file, opened on first use (write-ahead log,
// normal syncing, the store's schema) and closed when the process exits, which folds the log
// into the database so only its file remains; and the prepared statements run on it.
//
// Thread-safe: a Database serialises every call on its one connection behind a mutex; a
// Statement belongs to the call that made it and is used on that call's thread only.
#pragma once

#include <sqlite3.h>

#include <concepts>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/foundation/error_or.h"

namespace sqlite {

// What a store is called in its errors: "The <name> could not <what>", in its own domain.
struct StoreKind {
  std::string domain;
  foundation::ErrorCode code;
  std::string name;
  // Creates the store's tables; run on every open, so it must hold for an existing file.
  const char* schema;
  // Brings a file written by an older version up to the schema; none when null.
  void (*migrate)(sqlite3* db) = nullptr;

  foundation::Error error(sqlite3* db, const std::string& what) const;
};

class Database {
 public:
  explicit Database(StoreKind kind);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs `work` on the connection to `path` while holding the lock, opening it first (another
  // path's connection is closed then). Fails once the connection has been closed.
  template <typename T>
  foundation::ErrorOr<T> withDatabase(const std::string& path,
                                      const std::function<foundation::ErrorOr<T>(sqlite3*)>& work) {
    std::lock_guard lock(mutex_);
    sqlite3* db = TRY(open(path));
    return work(db);
  }

  // Closes the connection; later calls fail. Every open database is closed at exit.
  void close();

  const StoreKind& kind() const { return kind_; }

 private:
  foundation::ErrorOr<sqlite3*> open(const std::string& path);

  StoreKind kind_;
  std::mutex mutex_;
  std::string path_;
  sqlite3* db_ = nullptr;
  bool closed_ = false;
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

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace sqlite
