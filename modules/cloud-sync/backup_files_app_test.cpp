// The backup files as a bundle reaches them in the built app: a bundle of the test's own, run
// with `kourtly --device DIR --bundle FILE`, tries a link out of the device and writes text with
// lone surrogates, works while another process swaps the folders under it, and reads a file too
// large for the script.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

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

// A second process that exchanges the items at `a` and `b` (renameat2 with RENAME_EXCHANGE)
// over and over, until it is stopped; an exchange that fails (one of them gone) is tried again.
class Exchanger {
 public:
  Exchanger(const fs::path& a, const fs::path& b) : first_(a.string()), second_(b.string()) {
    pid_ = ::fork();
    if (pid_ == 0) {
      for (;;) {
        ::syscall(SYS_renameat2, AT_FDCWD, first_.c_str(), AT_FDCWD, second_.c_str(),
                  RENAME_EXCHANGE);
      }
    }
  }
  ~Exchanger() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      foundation::testing::waitForExit(pid_);
    }
  }

 private:
  std::string first_, second_;
  pid_t pid_;
};

// Each function works on a folder that is exchanged with a link out of the device, on a file
// exchanged with a FIFO, and on a file exchanged with a folder full of files, a fixed number of
// times while the exchanges run. Whatever each call answers, nothing outside the device is read,
// listed, written, made or deleted, the folder's files stay, and the app ends.
TEST(BackupFilesAppTest, CallsRacingAnotherProcessThatSwapsTheirItemsStayInTheDevice) {
  fs::path cwd = foundation::testing::freshTestFolder();
  fs::path device = cwd / "device";
  fs::path documents = device / "Documents";
  fs::create_directories(documents);
  std::ofstream(device / "device.json") << R"({"iCloudContainer": false})";
  fs::path outside = cwd / "outside";
  fs::create_directories(outside / "sub");
  std::ofstream(outside / "secret.txt") << "outside secret";
  std::ofstream(outside / "outside-only.txt") << "outside";
  std::ofstream(outside / "sub" / "inner.json") << "inner";
  const auto outsideBefore = treeOf(outside);

  fs::create_directories(documents / "d");
  std::ofstream(documents / "d" / "secret.txt") << "inside";
  std::ofstream(documents / "d" / "sub") << "inside";
  fs::create_directory_symlink(outside, documents / "l");
  fs::create_directories(documents / "fifo");
  std::ofstream(documents / "fifo" / "f.json") << "text";
  ASSERT_EQ(::mkfifo((documents / "fifo" / "p").c_str(), 0644), 0);
  fs::create_directories(documents / "swap" / "h");
  std::ofstream(documents / "swap" / "g.json") << "file";
  std::ofstream(documents / "swap" / "h" / "keep1.json") << "1";
  std::ofstream(documents / "swap" / "h" / "keep2.json") << "2";

  std::ofstream(cwd / "race.js") << R"(
    registerRootComponent("main", () => {
      const cloud = requireModule("VxCloudSync");
      const leaks = [];
      const quiet = (promise) => promise.then((value) => value, () => undefined);
      const listed = async (path) => {
        const list = await quiet(cloud.getAllBackupFiles(path, "documents"));
        if (list && list.some((f) => f.name.startsWith("outside") || f.name === "inner.json")) {
          leaks.push("list " + path);
        }
      };
      (async () => {
        for (let i = 0; i < 120; ++i) {
          const text = await quiet(cloud.readFile("d", "documents", "secret.txt"));
          if (text !== undefined && text !== "inside") leaks.push("read " + text);
          await listed("d");
          await quiet(cloud.writeFile("d", "documents", "new.json", "x"));
          await quiet(cloud.ensureBackupDirectoryExists("d/made", "documents"));
          await quiet(cloud.deleteBackupFile("d", "documents", "sub"));
          await quiet(cloud.writeFile("d", "documents", "sub", "inside"));
          await quiet(cloud.deleteAllBackupFiles("d", "documents"));
          await quiet(cloud.writeFile("d", "documents", "secret.txt", "inside"));

          const fifo = await quiet(cloud.readFile("fifo", "documents", "f.json"));
          if (fifo !== undefined && fifo !== "text") leaks.push("fifo " + fifo);
          await listed("fifo");
          await quiet(cloud.writeFile("fifo", "documents", "other.json", "x"));
          await quiet(cloud.ensureBackupDirectoryExists("fifo", "documents"));

          await quiet(cloud.readFile("swap", "documents", "g.json"));
          await listed("swap");
          await quiet(cloud.deleteBackupFile("swap", "documents", "g.json"));
          await quiet(cloud.writeFile("swap", "documents", "g.json", "file"));
          await quiet(cloud.deleteAllBackupFiles("swap", "documents"));
          await quiet(cloud.writeFile("swap", "documents", "g.json", "file"));
        }
        await quiet(cloud.deleteBackupFile("fifo", "documents", "f.json"));
        await quiet(cloud.deleteAllBackupFiles("fifo", "documents"));
        console.log("leaks", JSON.stringify(leaks));
      })().catch((e) => console.log("rejected", e.code, e.message));
      return {};
    });
  )";
  foundation::testing::ProgramResult run;
  {
    Exchanger folderAndLink(documents / "d", documents / "l");
    Exchanger fileAndFifo(documents / "fifo" / "f.json", documents / "fifo" / "p");
    Exchanger fileAndFolder(documents / "swap" / "g.json", documents / "swap" / "h");
    run = foundation::testing::runProgram(KOURTLY_APP_PATH,
                                          {"--device", device.string(), "--bundle", "race.js"},
                                          {.workingFolder = cwd});
  }
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.lines(), std::vector<std::string>{"leaks []"}) << run.err;
  EXPECT_EQ(treeOf(outside), outsideBefore);
  // The folder of the swapped pair, under whichever name it ended, keeps its two files.
  fs::path kept = fs::is_directory(documents / "swap" / "h") ? documents / "swap" / "h"
                                                             : documents / "swap" / "g.json";
  EXPECT_EQ(treeOf(kept),
            (std::map<std::string, std::string>{{"keep1.json", "1"}, {"keep2.json", "2"}}));
}

// A file beyond what readFile reads (a sparse one, so nothing is written) is refused at once by
// its size, and the app goes on.
TEST(BackupFilesAppTest, AFileTooLargeToReadIsRefusedAtOnce) {
  fs::path cwd = foundation::testing::freshTestFolder();
  fs::path device = cwd / "device";
  fs::create_directories(device / "Documents");
  std::ofstream(device / "device.json") << R"({"iCloudContainer": false})";
  fs::path huge = device / "Documents" / "huge.json";
  std::ofstream(huge).close();
  fs::resize_file(huge, 3ull << 30);
  std::ofstream(cwd / "huge.js") << R"(
    registerRootComponent("main", () => {
      const cloud = requireModule("VxCloudSync");
      (async () => {
        await cloud.readFile("", "documents", "huge.json").then(
            (text) => console.log("read", text.length), (e) => console.log(e.code, e.message));
        await cloud.writeFile("", "documents", "small.json", "small");
        console.log("then", await cloud.readFile("", "documents", "small.json"));
      })().catch((e) => console.log("rejected", e.code, e.message));
      return {};
    });
  )";
  auto run = foundation::testing::runProgram(KOURTLY_APP_PATH,
                                             {"--device", device.string(), "--bundle", "huge.js"},
                                             {.workingFolder = cwd});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.lines(), (std::vector<std::string>{
                             "ERR_READ_ERROR Read error for path " + huge.string(), "then small"}))
      << run.err;
}

}  // namespace
