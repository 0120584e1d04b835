// The backup files as a bundle reaches them in the built app: a bundle of the test's own, run
// with `kourtly --device DIR --bundle FILE`, tries a link out of the device and writes text with
// lone surrogates.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/test_support.h"
#include "platform/foundation/test_support_program.h"

namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> treeOf(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    std::ifstream in(item.path(), std::ios::binary);
    tree[fs::relative(item.path(), folder).string()] =
        item.is_regular_file() ? std::string(std::istreambuf_iterator<char>(in), {}) : "/";
  }
  return tree;
}

TEST(BackupFilesAppTest, NoCallGoesThroughALinkOutOfTheDeviceAndLoneSurrogatesReadBack) {
  fs::path cwd = foundation::testing::freshTestFolder();
  fs::path device = cwd / "device";
  fs::create_directories(device / "Documents");
  // Without an iCloud container, "documents" is the device's local Documents folder.
  std::ofstream(device / "device.json")
      << R"({"iCloudContainer": false, "alarmAuthorization": "authorized"})";
  fs::path outside = cwd / "outside";
  fs::create_directories(outside / "sub");
  std::ofstream(outside / "secret.txt") << "secret";
  std::ofstream(outside / "victim.json") << "victim";
  std::ofstream(outside / "sub" / "inner.json") << "inner";
  fs::create_symlink(outside, device / "Documents" / "evil");
  const auto before = treeOf(outside);

  std::ofstream(cwd / "backups.js") << R"(
    registerRootComponent("main", () => {
      const cloud = requireModule("VxCloudSync");
      const alarms = requireModule("VxAlarmKit");
      const show = (label, promise) => promise.then(
          (value) => console.log(label, JSON.stringify(value)),
          (error) => console.log(label, error.code));
      (async () => {
        await show("write", cloud.writeFile("", "documents", "evil/pwn.json", "x"));
        await show("write into", cloud.writeFile("evil", "documents", "pwn.json", "x"));
        await show("read", cloud.readFile("", "documents", "evil/secret.txt"));
        await show("list", cloud.getAllBackupFiles("evil", "documents"));
        await show("delete", cloud.deleteBackupFile("", "documents", "evil/victim.json"));
        await show("delete all", cloud.deleteAllBackupFiles("evil/.", "documents"));
        await show("ensure", cloud.ensureBackupDirectoryExists("evil/newdir/x", "documents"));
        await show("write lone", cloud.writeFile("", "documents", "r\uD800.json", "x\uDC00y"));
        const text = await cloud.readFile("", "documents", "r\uD800.json");
        console.log("read lone", text === "x\uFFFDy", text.length);
        const names = (await cloud.getAllBackupFiles("", "documents")).map((f) => f.name);
        console.log("names", names.length, names[0] === "r\uFFFD.json");
        const id = await alarms.scheduleTimer({durationSeconds: 60, title: "R\uD800",
                                               stopButtonText: "\uDFFF"});
        console.log("timer", typeof id);
      })().catch((e) => console.log("rejected", e.code, e.message));
      return {};
    });
  )";
  auto run = foundation::testing::runProgram(
      KOURTLY_APP_PATH, {"--device", device.string(), "--bundle", "backups.js"},
      {.workingFolder = cwd});
  EXPECT_EQ(run.status, 0) << run.err;
  auto lines = run.lines();
  // The module's own log line of the scheduled timer stands before the bundle's last line.
  ASSERT_EQ(lines.size(), 12u) << run.out << run.err;
  lines.erase(lines.begin() + 10);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"write ERR_WRITE_ERROR", "write into ERR_PATH_IS_FILE",
                                      "read ERR_PATH_IS_DIRECTORY", "list ERR_PATH_IS_FILE",
                                      "delete ERR_PATH_IS_DIRECTORY", "delete all ERR_PATH_IS_FILE",
                                      "ensure ERR_WRITE_ERROR", "write lone true",
                                      "read lone true 3", "names 1 true", "timer string"}))
      << run.out;
  EXPECT_EQ(treeOf(outside), before);
  EXPECT_TRUE(fs::is_symlink(device / "Documents" / "evil"));
}

}  // namespace
