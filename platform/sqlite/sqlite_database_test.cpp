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

constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS notes(id INTEGER, body TEXT);";
enum class NoteStoreError { failed = 7 };

class SqliteDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = foundation::testing::testFolder();
    fs::remove_all(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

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
  std::string path = (folder_ / "nested" / "notes.sqlite").string();

  auto written = database.withDatabase<void>(path, [](sqlite3* db) -> ErrorOr<void> {
    Statement add(db, "INSERT INTO notes(id, body) VALUES(?, ?)");
    EXPECT_TRUE(add.ok());
    for (int64_t id : {1, 2}) {
      add.reset();
      add.bind(1, id).bind(2, std::string("note ") + std::to_string(id));
      EXPECT_EQ(add.step(), SQLITE_DONE);
    }
    Statement empty(db, "INSERT INTO notes(id, body) VALUES(?, ?)");
    empty.bind(1, 3LL).bindNull(2);
    EXPECT_EQ(empty.step(), SQLITE_DONE);
    return {};
  });
  ASSERT_TRUE(written) << written.error().localizedDescription();

  auto read = database.withDatabase<std::vector<std::string>>(
      path, [](sqlite3* db) -> ErrorOr<std::vector<std::string>> {
        Statement list(db, std::string("SELECT id, body FROM notes WHERE id >= ? ORDER BY id"));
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

  auto late = database.withDatabase<void>(path, [](sqlite3*) -> ErrorOr<void> { return {}; });
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().domain(), "TestDomain");
  EXPECT_EQ(late.error().code(), 7);
  EXPECT_EQ(late.error().localizedDescription(), "The note store could not be opened");
}

}  // namespace
}  // namespace sqlite
