/*
 * Tests Database, Transaction and Statement on real files in a per-test folder, which is cleared
 * before and after each test. Each test builds a StoreKind with a schema and a domain, then
 * reaches a held connection through withHeld or inTransaction. On that connection, statements are
 * prepared, bound, stepped and reset. The checks cover the files left after close, errors carrying
 * the store's domain, code and message, rollback of every failed or refused transaction, a failing
 * migration, the synchronous setting, and the kept statements of a shared database.
 */
#include "platform/sqlite/sqlite_database.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/test_support.h"

namespace sqlite {
namespace {

namespace fs = std::filesystem;
using foundation::ErrorOr;
using Held = Database::Held;

// Runs SQL directly on the connection, outside any Statement; true only when every statement in
// `sql` succeeded.
bool execute(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Written with IF NOT EXISTS because the schema runs on every open, existing file included.
constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS notes(id INTEGER, body TEXT);";
// Its value 7 is the error code the tests expect back from every failure.
enum class NoteStoreError { failed = 7 };

class SqliteDatabaseTest : public ::testing::Test {
 protected:
  // Starts from an empty folder so that files left by an earlier run cannot change the file
  // counts.
  void SetUp() override {
    folder_ = foundation::testing::testFolder();
    fs::remove_all(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Names of the entries directly inside `folder`, in directory-iterator order. Where several are
  // expected, only their count is compared.
  static std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  fs::path folder_;
};

// Writes and reads through one connection, then closes it: the log is folded into the database,
// the folder (made on open) holds the one file, and later calls fail with the store's error.
TEST_F(SqliteDatabaseTest, BindsStepsAndLeavesOnlyTheDatabaseFileWhenClosed) {
  Database database({"TestDomain", NoteStoreError::failed, "note store", kSchema});
  // The nested folder does not exist yet; open creates the parent folders before opening the file.
  std::string path = (folder_ / "nested" / "notes.sqlite").string();

  auto written = database.withHeld<void>(path, [](Held& held) -> ErrorOr<void> {
    Statement add(held.db(), "INSERT INTO notes(id, body) VALUES(?, ?)");
    EXPECT_TRUE(add.ok());
    for (int64_t id : {1, 2}) {
      // Each pass resets before binding, so the second row does not start from the first one's
      // state.
      add.reset();
      add.bind(1, id).bind(2, std::string("note ") + std::to_string(id));
      EXPECT_EQ(add.step(), SQLITE_DONE);
    }
    // A second statement on the same held connection; its null body must read back as null, not as
    // empty text.
    Statement empty(held.db(), "INSERT INTO notes(id, body) VALUES(?, ?)");
    empty.bind(1, 3LL).bindNull(2);
    EXPECT_EQ(empty.step(), SQLITE_DONE);
    return {};
  });
  ASSERT_TRUE(written) << written.error().localizedDescription();

  auto read = database.withHeld<std::vector<std::string>>(
      path, [](Held& held) -> ErrorOr<std::vector<std::string>> {
        Statement list(held.db(),
                       std::string("SELECT id, body FROM notes WHERE id >= ? ORDER BY id"));
        // A double 2.0 compares numerically with the integer ids, so ids 2 and 3 match.
        list.bind(1, 2.0);
        std::vector<std::string> rows;
        while (list.step() == SQLITE_ROW) {
          rows.push_back(std::to_string(list.integer(0)) + ":" +
                         (list.isNull(1) ? "null" : list.text(1)));
        }
        return rows;
      });
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (std::vector<std::string>{"2:note 2", "3:null"}));

  EXPECT_EQ(filesIn(folder_ / "nested").size(),
            3u);  // the database, its log and the shared memory index
  database.close();
  EXPECT_EQ(filesIn(folder_ / "nested"), std::vector<std::string>{"notes.sqlite"});

  // close marks the database closed for good, so this hold fails before any open, with the open
  // error's message.
  auto late = database.withHeld<void>(path, [](Held&) -> ErrorOr<void> { return {}; });
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().domain(), "TestDomain");
  EXPECT_EQ(late.error().code(), 7);
  EXPECT_EQ(late.error().localizedDescription(), "The note store could not be opened");
}

// The transaction helper commits only work that succeeded and that its caller keeps; anything
// else, a commit that fails among them, is rolled back and leaves no transaction open.
TEST_F(SqliteDatabaseTest, ATransactionRollsBackOnAnyFailureTheCommitIncluded) {
  // Foreign keys are checked only at commit, so an insert naming a missing owner succeeds and the
  // later commit fails.
  constexpr const char* kLinked =
      "PRAGMA foreign_keys=ON;"
      "CREATE TABLE IF NOT EXISTS owners(id INTEGER PRIMARY KEY);"
      "CREATE TABLE IF NOT EXISTS pets(owner INTEGER REFERENCES owners(id) "
      "DEFERRABLE INITIALLY DEFERRED);";
  Database database({"TestDomain", NoteStoreError::failed, "pet store", kLinked});
  std::string path = (folder_ / "pets.sqlite").string();
  // Counts in a separate held call, after any attempt's hold has ended.
  auto count = [&] {
    return *database.withHeld<int64_t>(path, [](Held& held) -> ErrorOr<int64_t> {
      Statement all(held.db(), "SELECT COUNT(*) FROM pets");
      all.step();
      return all.integer(0);
    });
  };
  // Inserts one pet through inTransaction. `fail` makes the work return an error after the insert,
  // and `keep` is the keep callback's answer. Whatever the outcome, the connection must be back in
  // autocommit mode afterwards.
  auto attempt = [&](int64_t owner, bool fail, bool keep) {
    sqlite3* db = nullptr;
    auto result = database.inTransaction<int64_t>(
        path, "keep the pet",
        [&](Held& held) -> ErrorOr<int64_t> {
          db = held.db();
          Statement add(db, "INSERT INTO pets(owner) VALUES(?)");
          add.bind(1, owner);
          EXPECT_EQ(add.step(), SQLITE_DONE);
          if (fail) return held.error("check the pet");
          return owner;
        },
        [&](const int64_t&) { return keep; });
    EXPECT_TRUE(db && sqlite3_get_autocommit(db)) << "a transaction was left open";
    return result;
  };
  ASSERT_TRUE(database.withHeld<void>(path, [](Held& held) -> ErrorOr<void> {
    EXPECT_TRUE(execute(held.db(), "INSERT INTO owners(id) VALUES(1)"));
    return {};
  }));
  // Owner 1 exists, and the work succeeds and is kept: the one committed row so far.
  EXPECT_EQ(*attempt(1, false, true), 1);
  EXPECT_EQ(count(), 1);

  // Three ways to roll back: the work fails, keep refuses, or the commit fails on the deferred
  // foreign key. A refused keep still answers the work's value, so no error is checked for it.
  // Every case leaves the count at 1.
  struct Case {
    int64_t owner;
    bool fail, keep;
    const char* error;
  } cases[] = {
      {1, true, true, "The pet store could not check the pet"},
      {1, false, false, nullptr},
      {2, false, true, "The pet store could not keep the pet"},  // the commit fails: no owner 2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owner);
    auto result = attempt(c.owner, c.fail, c.keep);
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().localizedDescription(), c.error);
      EXPECT_EQ(result.error().code(), 7);
    }
    EXPECT_EQ(count(), 1);
  }
  EXPECT_EQ(*attempt(1, false, true), 1);  // the connection goes on as before
  EXPECT_EQ(count(), 2);

  // A transaction over several calls ends the same way: by its commit, rolled back when it
  // fails, or by a rollback when it goes without one.
  for (bool commits : {false, true}) {
    SCOPED_TRACE(commits);
    ASSERT_TRUE(database.withHeld<void>(path, [&](Held& held) -> ErrorOr<void> {
      sqlite3* db = held.db();
      {
        // Both passes insert owner 2, which does not exist. With commit, the commit fails and is
        // rolled back; without it, the destructor at the block's end rolls back.
        auto transaction = Transaction::begin(db, database.kind(), "keep the pets");
        EXPECT_TRUE(transaction);
        EXPECT_TRUE(execute(db, "INSERT INTO pets(owner) VALUES(2)"));
        if (commits) {
          auto committed = transaction->commit();
          EXPECT_FALSE(committed);
          if (!committed) {
            EXPECT_EQ(committed.error().localizedDescription(),
                      "The pet store could not keep the pets");
          }
        }
      }
      // Checked after the block, once the Transaction's destructor has run.
      EXPECT_TRUE(sqlite3_get_autocommit(db)) << "a transaction was left open";
      return {};
    }));
    EXPECT_EQ(count(), 2);
  }
}

// kSchema already has an id column, so this ALTER fails on every run and the migration returns the
// store's error.
foundation::ErrorOr<void> failingMigration(sqlite3* db, const StoreKind& kind) {
  if (sqlite3_exec(db, "ALTER TABLE notes ADD COLUMN id INTEGER", nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    return kind.error(db, "add the note ids");
  }
  return {};
}

TEST_F(SqliteDatabaseTest, AFailedMigrationIsTheStoresErrorAndStoresSyncFully) {
  // The migration runs during open, inside an immediate transaction; its failure closes the new
  // connection and fails the hold.
  Database broken({"TestDomain", NoteStoreError::failed, "note store", kSchema, failingMigration});
  std::string path = (folder_ / "notes.sqlite").string();
  auto opened = broken.withHeld<void>(path, [](Held&) -> ErrorOr<void> { return {}; });
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().domain(), "TestDomain");
  EXPECT_EQ(opened.error().localizedDescription(), "The note store could not add the note ids");

  // Every store's commit reaches the disk before it answers: "full" syncing.
  Database database({"TestDomain", NoteStoreError::failed, "note store", kSchema});
  // Read on a connection this Database opened, so it shows the setting open applied to it.
  auto synchronous = database.withHeld<int64_t>(path, [](Held& held) -> ErrorOr<int64_t> {
    Statement setting(held.db(), "PRAGMA synchronous");
    EXPECT_EQ(setting.step(), SQLITE_ROW);
    return setting.integer(0);
  });
  ASSERT_TRUE(synchronous);
  EXPECT_EQ(*synchronous, 2);  // FULL
}

// The shared pieces a store is written with: a held connection's kept statements, its rows into
// a vector or one optional row, a statement run for no row, a transaction on the held connection,
// and one error form for every failure, each reset after so the next call finds it ready.
TEST_F(SqliteDatabaseTest, StatementsStepIntoRowsOneRowOrNoneAndFailWithTheStoresError) {
  // UNIQUE on id lets a duplicate insert fail later in the test.
  const StoreKind kind{"TestDomain", NoteStoreError::failed, "note store",
                       "CREATE TABLE IF NOT EXISTS notes(id INTEGER UNIQUE, body TEXT);"};
  // The same kind name and path give back the same Database, so both calls must return one
  // address.
  Database& database = sharedDatabase(kind, (folder_ / "shared.sqlite").string());
  EXPECT_EQ(&database, &sharedDatabase(kind, (folder_ / "shared.sqlite").string()));
  std::string path = (folder_ / "shared.sqlite").string();
  auto note = [](const Statement& row) { return row.text(0); };

  auto added =
      database.inTransaction<void>(path, "keep the notes", [&](Held& held) -> ErrorOr<void> {
        // The statement is kept across calls, and run resets it after each step, so each pass
        // binds afresh.
        Statement& add = held.prepared("INSERT INTO notes(id, body) VALUES(?, ?)");
        for (int64_t id : {1, 2, 3}) {
          add.bind(1, id).bind(2, "note " + std::to_string(id));
          TRY(add.run(kind, "keep a note"));
        }
        return {};
      });
  ASSERT_TRUE(added);

  auto read = database.withHeld<std::vector<std::string>>(
      path, [&](Held& held) -> ErrorOr<std::vector<std::string>> {
        Statement& from = held.prepared("SELECT body FROM notes WHERE id >= ? ORDER BY id");
        from.bind(1, int64_t{2});
        // rows steps to the end and resets. first also resets, so the second kept statement is
        // bound again before each use.
        auto rows = TRY(from.rows(kind, "list the notes", note));
        Statement& one = held.prepared("SELECT body FROM notes WHERE id = ?");
        one.bind(1, int64_t{3});
        EXPECT_EQ(TRY(one.first(kind, "read a note", note)), std::optional<std::string>("note 3"));
        one.bind(1, int64_t{9});
        // Id 9 has no row, so first answers an empty optional, not an error.
        EXPECT_EQ(TRY(one.first(kind, "read a note", note)), std::nullopt);
        return rows;
      });
  ASSERT_TRUE(read) << read.error().localizedDescription();
  EXPECT_EQ(*read, (std::vector<std::string>{"note 2", "note 3"}));

  // A duplicate id fails the insert, and the whole transaction keeps nothing.
  auto duplicate =
      database.inTransaction<void>(path, "keep the notes", [&](Held& held) -> ErrorOr<void> {
        // The kept statement from the first transaction. Id 4 goes in, then id 1 breaks UNIQUE,
        // and the rollback takes id 4 away too.
        Statement& add = held.prepared("INSERT INTO notes(id, body) VALUES(?, ?)");
        add.bind(1, int64_t{4}).bind(2, std::string("four"));
        TRY(add.run(kind, "keep a note"));
        add.bind(1, int64_t{1}).bind(2, std::string("again"));
        return add.run(kind, "keep a note");
      });
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().localizedDescription(), "The note store could not keep a note");
  // The debug description carries SQLite's own message, which names the constraint that failed.
  EXPECT_NE(duplicate.error().debugDescription().find("UNIQUE"), std::string::npos);
  auto count = database.withHeld<std::optional<int64_t>>(path, [&](Held& held) {
    return held.prepared("SELECT COUNT(*) FROM notes")
        .first(kind, "count the notes", [](const Statement& row) { return row.integer(0); });
  });
  ASSERT_TRUE(count);
  // Three rows remain, ids 1 to 3; the rolled-back id 4 is not among them.
  EXPECT_EQ(*count, std::optional<int64_t>(3));
  // The shared Database is never destroyed, so it is closed here, before TearDown removes its
  // folder.
  database.close();
}

}  // namespace
}  // namespace sqlite
