#include "modules/cloud-sync/backup_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "modules/cloud-sync/test_support.h"
#include "platform/foundation/text.h"

namespace cloud_sync::testing {
namespace {

using foundation::FileManager;

// Sets the modification time of `path` to `seconds` since 1970.
void setModificationTime(const fs::path& path, double seconds) {
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = times[1].tv_nsec =
      static_cast<long>((seconds - static_cast<double>(times[0].tv_sec)) * 1e9);
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

std::vector<std::string> namesOf(const Settled& listing) {
  std::vector<std::string> names;
  if (const ValueList* list = listing.value.ifList()) {
    for (const Value& entry : *list) names.push_back(*entry.member("name")->ifString());
  }
  return names;
}

// Both scopes, with and without an iCloud account and container: where a backup lands, or how
// the call is refused.
TEST_F(ModuleTest, ScopesFollowTheAccountAndTheContainer) {
  struct Case {
    bool account, container;
    const char* scope;
    std::optional<fs::path> base;  // none: no base directory
  };
  const Case cases[] = {
      {true, true, "app_data", container()},   {true, true, "documents", container() / "Documents"},
      {true, false, "app_data", std::nullopt}, {true, false, "documents", localDocuments()},
      {false, true, "app_data", std::nullopt}, {false, true, "documents", localDocuments()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.scope) + (c.account ? " account" : " no account") +
                 (c.container ? " container" : " no container"));
    fs::remove_all(deviceFolder() / "icloud");
    fs::remove_all(localDocuments());
    setting("iCloudAccount", c.account ? "true" : "false");
    setting("iCloudContainer", c.container ? "true" : "false");
    EXPECT_EQ(module->moduleDefinition().functions()[0].syncBody({}), Value(c.account));
    Settled made = call("ensureBackupDirectoryExists", {"/backups/", c.scope});
    if (!c.base) {
      EXPECT_EQ(made, rejected("ERR_DIRECTORY_NOT_FOUND", "Directory not found at path /backups/"));
      continue;
    }
    EXPECT_EQ(made, resolved(true));
    EXPECT_EQ(call("writeFile", {"/backups/", c.scope, "b1.json", "{\"n\":1}"}), resolved(true));
    EXPECT_EQ(contentOf(*c.base / "backups" / "b1.json"), "{\"n\":1}");
    EXPECT_EQ(call("readFile", {"backups", c.scope, "b1.json"}), resolved("{\"n\":1}"));
    EXPECT_EQ(namesOf(call("getAllBackupFiles", {"backups", c.scope})),
              std::vector<std::string>{"b1.json"});
    // '/' passes the empty test and names the base directory itself.
    EXPECT_EQ(call("ensureBackupDirectoryExists", {"/", c.scope}), resolved(true));
    EXPECT_EQ(call("writeFile", {"", c.scope, "top.json", ""}), resolved(true));
    EXPECT_TRUE(fs::exists(*c.base / "top.json"));
    EXPECT_EQ(call("deleteBackupFile", {"backups", c.scope, "b1.json"}), resolved(true));
    EXPECT_FALSE(fs::exists(*c.base / "backups" / "b1.json"));
  }
}

// A fresh iCloud container has no Documents folder, so nothing can be written at the top of the
// "documents" scope until "/" is ensured, which makes the scope's own folder.
TEST_F(ModuleTest, EnsuringSlashMakesAFreshContainersDocumentsFolder) {
  EXPECT_EQ(call("writeFile", {"", "documents", "b.json", "x"}).code, "ERR_FILE_NOT_FOUND");
  EXPECT_EQ(call("ensureBackupDirectoryExists", {"/", "documents"}), resolved(true));
  EXPECT_TRUE(fs::is_directory(container() / "Documents"));
  EXPECT_EQ(call("writeFile", {"", "documents", "b.json", "x"}), resolved(true));
}

TEST_F(ModuleTest, ListingHoldsRegularFilesWithTheirFiveKeys) {
  fs::path backups = container() / "backups";
  write(backups / "b.json", "12345");
  write(backups / "a.json", "");
  write(backups / "sub" / "inner.json", "x");
  fs::create_symlink(backups / "b.json", backups / "link.json");
  setModificationTime(backups / "b.json", 1.5009);

  Settled listing = call("getAllBackupFiles", {"backups", "app_data"});
  ASSERT_TRUE(listing.resolved) << listing;
  EXPECT_EQ(namesOf(listing), (std::vector<std::string>{"a.json", "b.json"}));
  const Value& b = listing.value.ifList()->at(1);
  ASSERT_EQ(b.ifMap()->size(), 5u);
  EXPECT_EQ(*b.member("path"), Value((backups / "b.json").string()));
  EXPECT_EQ(*b.member("size"), Value(5));
  EXPECT_EQ(*b.member("modifiedAt"), Value(1500));  // sub-millisecond parts dropped
  auto info =
      fileInfo({foundation::URL::fileURLWithPath((backups / "b.json").string()), std::nullopt});
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(*b.member("createdAt"), Value(static_cast<std::int64_t>(info->createdAt)));
  EXPECT_TRUE(info->isFile);
  EXPECT_FALSE(info->isDirectory);

  // The empty path lists the base directory itself.
  write(container() / "top.json", "");
  EXPECT_EQ(namesOf(call("getAllBackupFiles", {"", "app_data"})),
            std::vector<std::string>{"top.json"});
}

TEST_F(ModuleTest, ListingAndDeletingAllRefuseWhatIsNoDirectory) {
  write(container() / "file", "x");
  std::string missing = (container() / "none").string();
  std::string file = (container() / "file").string();
  for (const char* function : {"getAllBackupFiles", "deleteAllBackupFiles"}) {
    EXPECT_EQ(call(function, {"none", "app_data"}),
              rejected("ERR_FILE_NOT_FOUND", "File not found at path " + missing));
    EXPECT_EQ(call(function, {"file", "app_data"}),
              rejected("ERR_PATH_IS_FILE", "Path is a file at path " + file));
  }
  // A listing the platform refuses reaches the bundle in the platform's words.
  FileManager::defaultManager().denyAccessForTesting(container().string());
  for (const char* function : {"getAllBackupFiles", "deleteAllBackupFiles"}) {
    EXPECT_EQ(
        call(function, {"", "app_data"}),
        rejected("ERR_UNKNOWN", "The file \u201C" + std::string(iCloudContainerIdentifier()) +
                                    "\u201D couldn\u2019t be opened because you don\u2019t have "
                                    "permission to view it."));
  }
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(ModuleTest, DeletingOneOrAllKeepsSubdirectories) {
  fs::path backups = localDocuments() / "backups";
  setting("iCloudContainer", "false");
  write(backups / "a.json", "1");
  write(backups / "b.json", "2");
  write(backups / "sub" / "inner.json", "3");
  EXPECT_EQ(call("deleteBackupFile", {"backups", "documents", "none.json"}), resolved(true));
  EXPECT_EQ(call("deleteBackupFile", {"backups", "documents", "sub"}),
            rejected("ERR_PATH_IS_DIRECTORY",
                     "Path is a directory at path " + (backups / "sub").string()));
  EXPECT_EQ(call("deleteBackupFile", {"/backups", "documents", "/a.json"}), resolved(true));
  EXPECT_FALSE(fs::exists(backups / "a.json"));
  EXPECT_TRUE(fs::exists(backups / "b.json"));

  EXPECT_EQ(call("deleteAllBackupFiles", {"backups", "documents"}), resolved(true));
  EXPECT_FALSE(fs::exists(backups / "b.json"));
  EXPECT_EQ(contentOf(backups / "sub" / "inner.json"), "3");
}

TEST_F(ModuleTest, WritingReplacesAndNeverMakesTheDirectory) {
  fs::path backups = container() / "backups";
  fs::create_directories(backups);
  EXPECT_EQ(call("writeFile", {"backups", "app_data", "b.json", ""}), resolved(true));
  EXPECT_TRUE(fs::exists(backups / "b.json"));
  EXPECT_EQ(fs::file_size(backups / "b.json"), 0u);
  EXPECT_EQ(call("writeFile", {"backups", "app_data", "b.json", "new \u00E9"}), resolved(true));
  EXPECT_EQ(contentOf(backups / "b.json"), "new \u00E9");
  // Only the file itself is left in the directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(backups), fs::directory_iterator()), 1);

  EXPECT_EQ(
      call("writeFile", {"other", "app_data", "b.json", "x"}),
      rejected("ERR_FILE_NOT_FOUND", "File not found at path " + (container() / "other").string()));
  EXPECT_FALSE(fs::exists(container() / "other"));
  EXPECT_EQ(
      call("writeFile", {"backups/b.json", "app_data", "c.json", "x"}),
      rejected("ERR_PATH_IS_FILE", "Path is a file at path " + (backups / "b.json").string()));
  // A file name that cleans to nothing names the directory.
  EXPECT_EQ(call("writeFile", {"backups", "app_data", "..", "x"}),
            rejected("ERR_WRITE_ERROR", "Write error for path " + backups.string()));
  // ensureBackupDirectoryExists does not look at what is there.
  EXPECT_EQ(call("ensureBackupDirectoryExists", {"backups/b.json", "app_data"}), resolved(true));
  EXPECT_EQ(call("ensureBackupDirectoryExists", {"a/b/c", "app_data"}), resolved(true));
  EXPECT_TRUE(fs::is_directory(container() / "a" / "b" / "c"));
  EXPECT_EQ(
      call("ensureBackupDirectoryExists", {"backups/b.json/x", "app_data"}),
      rejected("ERR_WRITE_ERROR", "Write error for path " + (backups / "b.json" / "x").string()));
}

TEST_F(ModuleTest, ReadingRefusesDirectoriesMissingFilesAndInvalidText) {
  fs::path backups = container() / "backups";
  write(backups / "bad.json", "\xFF\xFE");
  EXPECT_EQ(call("readFile", {"backups", "app_data", ".."}),
            rejected("ERR_PATH_IS_DIRECTORY", "Path is a directory at path " + backups.string()));
  EXPECT_EQ(
      call("readFile", {"backups", "app_data", "none.json"}),
      rejected("ERR_FILE_NOT_FOUND", "File not found at path " + (backups / "none.json").string()));
  EXPECT_EQ(call("readFile", {"backups", "app_data", "bad.json"}),
            rejected("ERR_READ_ERROR", "Read error for path " + (backups / "bad.json").string()));
}

// An account without a container keeps its backups in the local documents folder; they are no
// iCloud items and read back as they are.
TEST_F(ModuleTest, ALocalFileIsReadDirectlyWhileAnAccountIsSignedIn) {
  setting("iCloudContainer", "false");
  write(localDocuments() / "backups" / "b.json", "local");
  EXPECT_EQ(call("readFile", {"backups", "documents", "b.json"}), resolved("local"));
}

TEST_F(ModuleTest, AnEmptyICloudFileIsReadAtOnce) {
  foundation::Clock::fixForTesting(foundation::Date::fromTimeIntervalSince1970(1000));
  write(container() / "empty.json", "");
  auto [settled, advanced] = callWhileAdvancingClock("readFile", {"", "app_data", "empty.json"}, 1);
  EXPECT_EQ(settled, resolved(""));
  EXPECT_EQ(advanced, 0);
}

TEST_F(ModuleTest, ANotDownloadedFileIsReadOnceItsDownloadArrives) {
  foundation::Clock::fixForTesting(foundation::Date::fromTimeIntervalSince1970(1000));
  setting("iCloudDownloadSeconds", "1");
  auto item = foundation::URL::fileURLWithPath((container() / "b.json").string());
  ASSERT_TRUE(
      FileManager::defaultManager().placeNotDownloadedItemForTesting(item, "{}").has_value());
  auto [settled, advanced] = callWhileAdvancingClock("readFile", {"", "app_data", "b.json"}, 0.1);
  EXPECT_EQ(settled, resolved("{}"));
  EXPECT_NEAR(advanced, 1.0, 1e-9);  // ten polls of 0.1 seconds
}

TEST_F(ModuleTest, ADownloadThatNeverArrivesFailsAfterThirtySeconds) {
  foundation::Clock::fixForTesting(foundation::Date::fromTimeIntervalSince1970(1000));
  setting("network", "false");
  auto item = foundation::URL::fileURLWithPath((container() / "b.json").string());
  ASSERT_TRUE(
      FileManager::defaultManager().placeNotDownloadedItemForTesting(item, "{}").has_value());
  auto [settled, advanced] = callWhileAdvancingClock("readFile", {"", "app_data", "b.json"}, 0.1);
  EXPECT_EQ(settled,
            rejected("ERR_FILE_NOT_DOWNLOADABLE", "File not downloadable at path " + item.path()));
  EXPECT_NEAR(advanced, 30.0, 1e-6);
}

// A script string may hold lone surrogates (carried as WTF-8): each becomes U+FFFD where the
// text becomes UTF-8 bytes, in the content and in the names, so the backup reads back.
TEST_F(ModuleTest, LoneSurrogatesAreWrittenAsReplacementCharacters) {
  const std::string lone = foundation::wtf8FromUtf16(u"a\xD800");
  const std::string shown = "a\uFFFD";
  EXPECT_EQ(call("ensureBackupDirectoryExists", {lone, "app_data"}), resolved(true));
  EXPECT_TRUE(fs::is_directory(container() / shown));
  EXPECT_EQ(call("writeFile", {lone, "app_data", lone + ".json", "{\"t\":\"" + lone + "\"}"}),
            resolved(true));
  EXPECT_EQ(contentOf(container() / shown / (shown + ".json")), "{\"t\":\"" + shown + "\"}");
  EXPECT_EQ(call("readFile", {lone, "app_data", lone + ".json"}),
            resolved("{\"t\":\"" + shown + "\"}"));
  EXPECT_EQ(namesOf(call("getAllBackupFiles", {shown, "app_data"})),
            std::vector<std::string>{shown + ".json"});
  EXPECT_EQ(call("deleteBackupFile", {lone, "app_data", lone + ".json"}), resolved(true));
  EXPECT_FALSE(fs::exists(container() / shown / (shown + ".json")));
}

// What a folder holds, every item below it with a file's content, to see that nothing changed.
std::map<std::string, std::string> treeOf(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    std::string relative = fs::relative(item.path(), folder).string();
    std::ifstream in(item.path(), std::ios::binary);
    tree[relative] = item.is_regular_file() ? std::string(std::istreambuf_iterator<char>(in), {})
                                            : std::string("/");
  }
  return tree;
}

// A link in the backup folder to a folder outside the device: no function reads, writes,
// lists, makes or deletes anything there; each refuses as it refuses a link in the last place.
TEST_F(ModuleTest, NoFunctionGoesThroughALinkOutOfTheDevice) {
  setting("iCloudContainer", "false");
  fs::path outside = folder / "outside";
  write(outside / "secret.txt", "secret");
  write(outside / "victim.json", "victim");
  write(outside / "sub" / "inner.json", "inner");
  fs::create_directories(localDocuments());
  fs::create_symlink(outside, localDocuments() / "evil");
  const auto before = treeOf(outside);
  const std::string evil = (localDocuments() / "evil").string();
  const std::vector<CallCase> cases = {
      {"writeFile",
       {"", "documents", "evil/pwn.json", "x"},
       rejected("ERR_WRITE_ERROR", "Write error for path " + evil + "/pwn.json")},
      {"writeFile",
       {"evil/sub", "documents", "pwn.json", "x"},
       rejected("ERR_PATH_IS_FILE", "Path is a file at path " + evil + "/sub")},
      {"readFile",
       {"", "documents", "evil/secret.txt"},
       rejected("ERR_PATH_IS_DIRECTORY", "Path is a directory at path " + evil + "/secret.txt")},
      {"readFile",
       {"evil", "documents", "secret.txt"},
       rejected("ERR_PATH_IS_DIRECTORY", "Path is a directory at path " + evil + "/secret.txt")},
      {"getAllBackupFiles",
       {"evil", "documents"},
       rejected("ERR_PATH_IS_FILE", "Path is a file at path " + evil)},
      {"getAllBackupFiles",
       {"evil/sub", "documents"},
       rejected("ERR_PATH_IS_FILE", "Path is a file at path " + evil + "/sub")},
      {"deleteBackupFile",
       {"", "documents", "evil/victim.json"},
       rejected("ERR_PATH_IS_DIRECTORY", "Path is a directory at path " + evil + "/victim.json")},
      {"deleteBackupFile",
       {"evil/sub", "documents", "inner.json"},
       rejected("ERR_PATH_IS_DIRECTORY",
                "Path is a directory at path " + evil + "/sub/inner.json")},
      {"deleteAllBackupFiles",
       {"evil/.", "documents"},
       rejected("ERR_PATH_IS_FILE", "Path is a file at path " + evil + "/.")},
      {"deleteAllBackupFiles",
       {"evil/sub", "documents"},
       rejected("ERR_PATH_IS_FILE", "Path is a file at path " + evil + "/sub")},
      {"ensureBackupDirectoryExists",
       {"evil/newdir/x", "documents"},
       rejected("ERR_WRITE_ERROR", "Write error for path " + evil + "/newdir/x")},
      {"ensureBackupDirectoryExists",
       {"evil", "documents"},
       rejected("ERR_WRITE_ERROR", "Write error for path " + evil)},
  };
  expectCalls(cases);
  EXPECT_EQ(treeOf(outside), before);
  // The link itself is left alone, and the backup folder around it still works.
  EXPECT_TRUE(fs::is_symlink(localDocuments() / "evil"));
  EXPECT_EQ(call("writeFile", {"", "documents", "own.json", "{}"}), resolved(true));
  EXPECT_EQ(namesOf(call("getAllBackupFiles", {"", "documents"})),
            std::vector<std::string>{"own.json"});
}

// Links elsewhere on the way: the container's Documents folder (the base of "documents"), a
// link to nowhere among the backups, a file's own name, and the base directory of a scope.
TEST_F(ModuleTest, LinksAnywhereOnTheWayCountAsLinks) {
  fs::path outside = folder / "outside";
  write(outside / "kept.json", "kept");
  fs::create_directories(container());
  fs::create_symlink(outside, container() / "Documents");
  EXPECT_EQ(call("getAllBackupFiles", {"", "documents"}),
            rejected("ERR_PATH_IS_FILE",
                     "Path is a file at path " + (container() / "Documents").string()));
  EXPECT_EQ(call("readFile", {"Documents", "app_data", "kept.json"}),
            rejected("ERR_PATH_IS_DIRECTORY", "Path is a directory at path " +
                                                  (container() / "Documents/kept.json").string()));
  EXPECT_EQ(call("deleteAllBackupFiles", {"", "documents"}).code, "ERR_PATH_IS_FILE");
  EXPECT_EQ(contentOf(outside / "kept.json"), "kept");

  // A link to nowhere is no backup file; it does not stop the listing.
  fs::path backups = container() / "backups";
  write(backups / "a.json", "1");
  fs::create_symlink(folder / "nowhere", backups / "gone.json");
  EXPECT_EQ(namesOf(call("getAllBackupFiles", {"backups", "app_data"})),
            std::vector<std::string>{"a.json"});
  EXPECT_EQ(call("readFile", {"backups", "app_data", "gone.json"}).code, "ERR_PATH_IS_DIRECTORY");
  EXPECT_EQ(call("deleteAllBackupFiles", {"backups", "app_data"}), resolved(true));
  EXPECT_TRUE(fs::is_symlink(backups / "gone.json"));

  // Writing a file whose own name is a link replaces the link, as with any file there; what it
  // pointed to stays as it was.
  fs::create_symlink(outside / "kept.json", backups / "b.json");
  EXPECT_EQ(call("writeFile", {"backups", "app_data", "b.json", "new"}), resolved(true));
  EXPECT_FALSE(fs::is_symlink(backups / "b.json"));
  EXPECT_EQ(contentOf(backups / "b.json"), "new");
  EXPECT_EQ(contentOf(outside / "kept.json"), "kept");

  // A scope's base directory that is itself a link out of the device (the local documents
  // folder, the iCloud container) is a link on the way: every function refuses as for one.
  struct Base {
    bool container;
    const char* scope;
    fs::path link;  // what is made a link
    fs::path base;  // the scope's base directory
  };
  const Base bases[] = {
      {false, "documents", localDocuments(), localDocuments()},
      {true, "app_data", container(), container()},
      {true, "documents", container(), container() / "Documents"},
  };
  for (const auto& b : bases) {
    SCOPED_TRACE(std::string(b.scope) + " in " + b.link.string());
    setting("iCloudContainer", b.container ? "true" : "false");
    fs::path elsewhere = folder / "elsewhere";
    fs::remove_all(elsewhere);
    fs::remove_all(deviceFolder() / "icloud");
    fs::remove_all(localDocuments());
    fs::path inside = elsewhere;  // where the base lands through the link
    if (b.base != b.link) inside /= b.base.lexically_relative(b.link);
    write(inside / "secret.txt", "secret");
    write(inside / "victim.json", "victim");
    write(inside / "made" / "inner.json", "inner");
    fs::create_directories(b.link.parent_path());
    fs::create_directory_symlink(elsewhere, b.link);
    const auto before = treeOf(elsewhere);
    const std::string at = b.base.string();
    const std::vector<CallCase> cases = {
        {"readFile",
         {"", b.scope, "secret.txt"},
         rejected("ERR_PATH_IS_DIRECTORY", "Path is a directory at path " + at + "/secret.txt")},
        {"readFile",
         {"made", b.scope, "inner.json"},
         rejected("ERR_PATH_IS_DIRECTORY",
                  "Path is a directory at path " + at + "/made/inner.json")},
        {"writeFile",
         {"", b.scope, "pwn.json", "x"},
         rejected("ERR_PATH_IS_FILE", "Path is a file at path " + at)},
        {"writeFile",
         {"made", b.scope, "pwn.json", "x"},
         rejected("ERR_PATH_IS_FILE", "Path is a file at path " + at + "/made")},
        {"getAllBackupFiles",
         {"", b.scope},
         rejected("ERR_PATH_IS_FILE", "Path is a file at path " + at)},
        {"getAllBackupFiles",
         {"made", b.scope},
         rejected("ERR_PATH_IS_FILE", "Path is a file at path " + at + "/made")},
        {"deleteBackupFile",
         {"", b.scope, "victim.json"},
         rejected("ERR_PATH_IS_DIRECTORY", "Path is a directory at path " + at + "/victim.json")},
        {"deleteAllBackupFiles",
         {"", b.scope},
         rejected("ERR_PATH_IS_FILE", "Path is a file at path " + at)},
        {"deleteAllBackupFiles",
         {"made", b.scope},
         rejected("ERR_PATH_IS_FILE", "Path is a file at path " + at + "/made")},
        {"ensureBackupDirectoryExists",
         {"made/x", b.scope},
         rejected("ERR_WRITE_ERROR", "Write error for path " + at + "/made/x")},
        {"ensureBackupDirectoryExists",
         {"/", b.scope},
         rejected("ERR_WRITE_ERROR", "Write error for path " + at)},
    };
    expectCalls(cases);
    EXPECT_EQ(treeOf(elsewhere), before);
    EXPECT_TRUE(fs::is_symlink(b.link));
    fs::remove(b.link);
  }
}

// A process killed in the middle of writeFile leaves the old or the new content, whole.
TEST_F(ModuleTest, AKilledWriteLeavesTheOldOrTheNewContent) {
  fs::path backups = container() / "backups";
  fs::create_directories(backups);
  const std::string contents[] = {std::string(1 << 20, 'a'), std::string((1 << 20) + 77, 'b')};
  ASSERT_TRUE(writeFile("backups", "app_data", "b.json", contents[0]).has_value());
  for (int round = 0; round < 40; ++round) {
    int ticks[2];
    ASSERT_EQ(::pipe(ticks), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ticks[0]);
      for (int i = 1;; ++i) {
        if (::write(ticks[1], "w", 1) != 1) ::_exit(2);
        if (!writeFile("backups", "app_data", "b.json", contents[i % 2]).has_value()) ::_exit(3);
      }
    }
    ::close(ticks[1]);
    // Let the child start a few writes (more each round), then kill it during the next one.
    char tick;
    for (int seen = 0; seen < 1 + round % 4; ++seen) ASSERT_EQ(::read(ticks[0], &tick, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ticks[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << status;
    std::string content = contentOf(backups / "b.json");
    ASSERT_TRUE(content == contents[0] || content == contents[1])
        << "round " << round << ": a torn file of " << content.size() << " bytes";
    EXPECT_EQ(std::distance(fs::directory_iterator(backups), fs::directory_iterator()), 1);
  }
  // What the killed writers left in the device's temporary folder goes with the next write.
  ASSERT_TRUE(writeFile("backups", "app_data", "b.json", "last").has_value());
  EXPECT_TRUE(fs::is_empty(deviceFolder() / "tmp"));
}

// The device's icloud folder, which holds the containers, is a step on the way: made a link out
// of the device, every function of both scopes refuses as for any link on the way, and nothing
// outside is read, written, made or deleted.
TEST_F(ModuleTest, TheDevicesICloudFolderAsALinkIsALinkOnTheWay) {
  fs::path outside = folder / "outside";
  fs::path landed = outside / std::string(iCloudContainerIdentifier());
  for (const fs::path& base : {landed, landed / "Documents"}) {
    write(base / "secret.txt", "secret");
    write(base / "victim.json", "victim");
  }
  fs::create_directory_symlink(outside, deviceFolder() / "icloud");
  const auto before = treeOf(outside);
  for (const char* scope : {"app_data", "documents"}) {
    SCOPED_TRACE(scope);
    EXPECT_EQ(call("readFile", {"", scope, "secret.txt"}).code, "ERR_PATH_IS_DIRECTORY");
    EXPECT_EQ(call("getAllBackupFiles", {"", scope}).code, "ERR_PATH_IS_FILE");
    EXPECT_EQ(call("writeFile", {"", scope, "pwn.json", "x"}).code, "ERR_PATH_IS_FILE");
    EXPECT_EQ(call("ensureBackupDirectoryExists", {"made", scope}).code, "ERR_WRITE_ERROR");
    EXPECT_EQ(call("deleteBackupFile", {"", scope, "victim.json"}).code, "ERR_PATH_IS_DIRECTORY");
    EXPECT_EQ(call("deleteAllBackupFiles", {"", scope}).code, "ERR_PATH_IS_FILE");
  }
  EXPECT_EQ(treeOf(outside), before);
}

}  // namespace
}  // namespace cloud_sync::testing
