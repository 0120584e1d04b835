/*
 * Checks the VxCloudSync module from the C++ side. It covers the definition's nine functions with
 * their names, order and kinds, and the code and message of every CloudStorageError case. It also
 * checks the order in which argument, scope and base-directory checks reject a call before any
 * file work. Finally, it runs the two record functions through their promise bodies, waiting for
 * the queues to drain before reading how each promise settled.
 */
#include <gtest/gtest.h>

#include "modules/cloud-sync/cloud_storage_error.h"
#include "modules/cloud-sync/test_support.h"
#include "modules/cloud-sync/vx_cloud_sync_module.h"

namespace cloud_sync::testing {
namespace {

using Kind = moduleframework::FunctionDefinition::Kind;

TEST_F(ModuleTest, DefinitionHoldsTheNineFunctionsInOrderAndKind) {
  EXPECT_EQ(definition.name(), "VxCloudSync");
  EXPECT_TRUE(definition.eventNames().empty());
  std::vector<std::pair<std::string, Kind>> functions;
  for (const auto& f : definition.functions()) functions.emplace_back(f.name, f.kind);
  // isCloudKitAvailable is the only synchronous function; the other eight settle a promise on a
  // queue. The order compared here is the definition's own order.
  const auto queued = Kind::promiseOnQueue;
  EXPECT_EQ(functions, (std::vector<std::pair<std::string, Kind>>{
                           {"isCloudKitAvailable", Kind::synchronous},
                           {"ensureBackupDirectoryExists", queued},
                           {"getAllBackupFiles", queued},
                           {"deleteBackupFile", queued},
                           {"deleteAllBackupFiles", queued},
                           {"writeFile", queued},
                           {"readFile", queued},
                           {"pushRecordChanges", queued},
                           {"pullRecordChanges", queued},
                       }));
  // With no event names, neither observing hook is set.
  EXPECT_FALSE(definition.startObservingHook());
  EXPECT_FALSE(definition.stopObservingHook());
}

// All fourteen cases are listed in Case order and checked against both errorCode and errorMessage,
// so a table row out of place shows up here as a mismatch.
TEST(CloudStorageErrorTest, EveryCaseHasItsCodeAndMessage) {
  using E = CloudStorageError;
  const std::tuple<E, const char*, const char*> cases[] = {
      {E::invalidScope("App_Data"), "ERR_INVALID_SCOPE", "Invalid scope App_Data provided"},
      {E::fileNotFound("/p"), "ERR_FILE_NOT_FOUND", "File not found at path /p"},
      {E::pathIsDirectory("/p"), "ERR_PATH_IS_DIRECTORY", "Path is a directory at path /p"},
      {E::pathIsFile("/p"), "ERR_PATH_IS_FILE", "Path is a file at path /p"},
      {E::directoryNotFound("/p"), "ERR_DIRECTORY_NOT_FOUND", "Directory not found at path /p"},
      {E::directoryNotEmpty("/p"), "ERR_DIRECTORY_NOT_EMPTY", "Directory not empty at path /p"},
      {E::fileAlreadyExists("/p"), "ERR_FILE_EXISTS", "File already exists at path /p"},
      {E::writeError("/p"), "ERR_WRITE_ERROR", "Write error for path /p"},
      {E::readError("/p"), "ERR_READ_ERROR", "Read error for path /p"},
      {E::deleteError("/p"), "ERR_DELETE_ERROR", "Delete error for path /p"},
      {E::statError("/p"), "ERR_STAT_ERROR", "Stat error for path /p"},
      {E::unknown("Something"), "ERR_UNKNOWN", "Something"},
      {E::fileNotDownloadable("/p"), "ERR_FILE_NOT_DOWNLOADABLE",
       "File not downloadable at path /p"},
      {E::authenticationFailed(), "ERR_AUTHENTICATION_FAILED", "Authentication failed"},
  };
  for (const auto& [error, code, message] : cases) {
    EXPECT_EQ(error.errorCode(), code);
    EXPECT_EQ(error.errorMessage(), message);
    // What the promise is rejected with, unchanged.
    EXPECT_EQ(error.rejection(), (moduleframework::Rejection{code, message}));
  }
}

// The early failures, in their order: empty required argument, scope, base directory, then a
// NUL character in the path or file name.
TEST_F(ModuleTest, EarlyFailuresComeInTheirOrder) {
  // With this setting off, app_data calls that pass the argument checks fail with
  // ERR_DIRECTORY_NOT_FOUND for the path as given, as the writeFile and readFile cases below show.
  setting("iCloudContainer", "false");
  // The explicit length keeps the embedded NUL, so this is the three characters a, NUL and b
  // rather than just "a".
  std::string nul("a\0b", 3);
  // writeFile with an empty path and the bad scope "bad" reports only the empty file name, so the
  // file name is checked before the scope. Scopes are matched exactly: "app_data" is accepted, but
  // "App_Data" and " documents" (leading space) are rejected. The NUL path only reaches its own
  // check under documents, because under app_data the base-directory failure comes first.
  const std::vector<CallCase> cases = {
      {"ensureBackupDirectoryExists",
       {"", "App_Data"},
       rejected("ERR_UNKNOWN", "Path cannot be empty")},
      {"writeFile", {"", "bad", "", "x"}, rejected("ERR_UNKNOWN", "Filename cannot be empty")},
      {"readFile", {"b", " documents", ""}, rejected("ERR_UNKNOWN", "Filename cannot be empty")},
      {"deleteBackupFile",
       {"b", "app_data", ""},
       rejected("ERR_UNKNOWN", "Filename cannot be empty")},
      {"getAllBackupFiles",
       {"", "App_Data"},
       rejected("ERR_INVALID_SCOPE", "Invalid scope App_Data provided")},
      {"deleteAllBackupFiles",
       {"/b", " documents"},
       rejected("ERR_INVALID_SCOPE", "Invalid scope  documents provided")},
      {"writeFile",
       {"/backups/", "app_data", "f.json", "{}"},
       rejected("ERR_DIRECTORY_NOT_FOUND", "Directory not found at path /backups/")},
      {"readFile",
       {nul, "app_data", "f"},
       rejected("ERR_DIRECTORY_NOT_FOUND", "Directory not found at path " + nul)},
      {"ensureBackupDirectoryExists",
       {nul, "documents"},
       rejected("ERR_UNKNOWN", "Path cannot contain a NUL character")},
      {"writeFile",
       {"b", "documents", nul, "x"},
       rejected("ERR_UNKNOWN", "Filename cannot contain a NUL character")},
      {"readFile",
       {"b", "documents", 7.0},
       rejected("ERR_UNKNOWN", "Argument fileName must be a string")},
      {"getAllBackupFiles", {"b"}, rejected("ERR_UNKNOWN", "Argument scope must be a string")},
  };
  expectCalls(cases);
  // No call may create anything; in particular the NUL path must not be cut at the NUL into a
  // directory named "a".
  EXPECT_FALSE(fs::exists(localDocuments() / "a"));
}

TEST_F(ModuleTest, RecordFunctionsPushAndPullThroughTheModule) {
  // The record functions settle later, from the main queue or the cloud service's queue.
  auto run = [&](std::string_view name, Value request) {
    // The promise records its outcome in this shared slot, which stays empty until the promise
    // settles.
    auto settled = std::make_shared<std::optional<Settled>>();
    definition.findFunction(name)->promiseBody(
        moduleframework::Arguments(ValueList{std::move(request)}), recordingPromise(settled));
    // Drains the queues so the promise has settled before the slot is read; without this the slot
    // could still be empty.
    dispatch::waitUntilIdle();
    EXPECT_TRUE(settled->has_value()) << name << " did not settle";
    // An unsettled call yields a default Settled, so the comparisons below fail instead of reading
    // an empty optional.
    return settled->value_or(Settled{});
  };
  // The push creates record "a" and deletes "b". The pull from lastPulledAt 0 then reports "a"
  // under updated, not created, and "b" under deleted.
  EXPECT_EQ(run("pushRecordChanges",
                R"({"lastPulledAt":0,"changes":{"modifications":{"created":[{"id":"a",)"
                R"("json_data":"{}"}],"updated":[],"deleted":["b"]}}})"),
            resolved(Value()));
  Settled pulled = run("pullRecordChanges", R"({"lastPulledAt":0,"schemaVersion":1})");
  ASSERT_TRUE(pulled.resolved) << pulled;
  EXPECT_NE(
      pulled.value.ifString()->find(
          R"("changes":{"modifications":{"created":[],"updated":[{"id":"a","json_data":"{}"}],)"
          R"("deleted":["b"]}})"),
      std::string::npos)
      << pulled;
  // A number cannot be turned into data and gives ERR_INVALID_JSON. The string "[]" parses as JSON
  // but is not a valid request and gives ERR_DECODE_JSON; for that case only the code is checked.
  for (const char* name : {"pushRecordChanges", "pullRecordChanges"}) {
    EXPECT_EQ(run(name, Value(1.0)),
              rejected("ERR_INVALID_JSON", "Could not convert payload to Data"))
        << name;
    EXPECT_EQ(run(name, Value("[]")).code, "ERR_DECODE_JSON") << name;
  }
}

}  // namespace
}  // namespace cloud_sync::testing
