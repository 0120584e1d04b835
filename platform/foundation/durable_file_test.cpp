#include "platform/foundation/durable_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/foundation/test_support.h"
#include "platform/foundation/test_support_program.h"

namespace foundation {
namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t entriesIn(const fs::path& folder) {
  return static_cast<size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(DurableFile, TemporaryNamesStayWithinTheLimit) {
  EXPECT_EQ(temporaryNamePatternFor("device.json"), ".device.json.XXXXXX");
  std::string accents;
  for (int i = 0; i < 127; ++i) accents += "\u00E9";  // 254 bytes
  for (const std::string& name : {std::string(255, 'n'), accents}) {
    std::string pattern = temporaryNamePatternFor(name);
    EXPECT_LE(pattern.size(), 255u);
    // The kept part of the name ends on a whole character.
    std::string kept = pattern.substr(1, pattern.size() - 8);
    EXPECT_EQ(name.compare(0, kept.size(), kept), 0);
    if (name == accents) {
      EXPECT_EQ(kept.size() % 2, 0u);
    }
  }

  // What counts as a temporary of device.json: exactly the pattern with six letters or digits.
  const std::pair<const char*, bool> candidates[] = {
      {".device.json.a1B2c3", true},  {".device.json.XXXXXX", true},
      {".device.json.a1B2c", false},  {".device.json.a1B2c34", false},
      {".device.json.a1B2-3", false}, {"device.json.a1B2c3", false},
      {".device.jsonXa1B2c3", false}, {".other.json.a1B2c3", false},
      {"device.json.lock", false},    {"device.json", false},
  };
  for (const auto& [candidate, matches] : candidates) {
    EXPECT_EQ(isTemporaryNameFor("device.json", candidate), matches) << candidate;
  }
  std::string longName(255, 'n');
  std::string longTemporary = temporaryNamePatternFor(longName);
  longTemporary.replace(longTemporary.size() - 6, 6, "q9Q9q9");
  EXPECT_TRUE(isTemporaryNameFor(longName, longTemporary));
  EXPECT_FALSE(isTemporaryNameFor(std::string(199, 'n'), longTemporary));
}

// The umask of this process, as the kernel reports it (reading it with umask() would change it).
std::string currentUmask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Umask:", 0) == 0) return line;
  }
  return {};
}

// Each write makes a temporary of its own under a new random name of the pattern, without
// touching the process's umask (which every thread's new files obey); the saved file gets the
// mode a new file gets.
TEST(DurableFile, TemporariesHaveRandomNamesAndTheUmaskStays) {
  fs::path folder = testing::freshTestFolder();
  mode_t saved = ::umask(027);
  const std::string umask = currentUmask();
  ASSERT_FALSE(umask.empty());
  int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);

  std::atomic<bool> writing{true};
  std::atomic<int> changed{0};
  std::thread watcher([&] {
    while (writing) {
      if (currentUmask() != umask) ++changed;
    }
  });
  const std::string target = (folder / "a.json").string();
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(replaceFileDurably(target, std::to_string(i)));
  writing = false;
  watcher.join();
  ::umask(saved);
  EXPECT_EQ(changed, 0) << "the umask changed while files were written";
  EXPECT_EQ(contentOf(target), "199");
  struct stat info;
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  std::set<std::string> temporaries;
  alignas(inotify_event) char buffer[64 * 1024];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      std::string name = event->len ? event->name : "";
      EXPECT_TRUE(name == "a.json" || isTemporaryNameFor("a.json", name)) << name;
      if (name != "a.json") temporaries.insert(name);
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  EXPECT_GT(temporaries.size(), 1u);  // never one fixed name
  EXPECT_EQ(entriesIn(folder), 1u);
}

TEST(DurableFile, ReplacesWholeAndLeavesNothingBehind) {
  fs::path folder = testing::freshTestFolder();
  fs::path temporary = folder / "tmp";
  fs::create_directories(temporary);
  for (const std::string& name : {std::string("a.json"), std::string(255, 'n')}) {
    std::string target = (folder / name).string();
    ASSERT_TRUE(replaceFileDurably(target, "first"));
    ASSERT_TRUE(replaceFileDurably(target, "second", temporary.string()));
    EXPECT_EQ(contentOf(target), "second");
  }
  EXPECT_EQ(entriesIn(folder), 3u);  // the two files and tmp
  EXPECT_EQ(entriesIn(temporary), 0u);

  // A failed write answers the system's error and removes its temporary file.
  fs::create_directories(folder / "full" / "inside");
  auto onFolder = replaceFileDurably((folder / "full").string(), "x");
  ASSERT_FALSE(onFolder);
  EXPECT_EQ(onFolder.error(), EISDIR);
  auto noFolder = replaceFileDurably((folder / "none" / "a").string(), "x");
  ASSERT_FALSE(noFolder);
  EXPECT_EQ(noFolder.error(), ENOENT);
  EXPECT_EQ(entriesIn(folder), 4u);
}

// A write first removes what killed writers left in the folder of temporaries, of any name, but
// never the temporary of a live writer: another process holds that one locked meanwhile.
TEST(DurableFile, AWriteRemovesKilledWritersTemporariesButNoLiveWritersOne) {
  fs::path folder = testing::freshTestFolder();
  fs::path temporaries = folder / "tmp";
  fs::create_directories(temporaries);
  for (const char* name : {".a.json.Ab3xY9", ".b.json.000000", ".c.XXXXXX"}) {
    std::ofstream(temporaries / name) << "left";
  }
  for (const char* name : {"notes.txt", ".a.json.old", ".a.json.Ab3-Y9"}) {
    std::ofstream(temporaries / name) << "kept";
  }
  const std::string live = ".a.json.L1veW7";
  std::ofstream(temporaries / live) << "half";
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    int fd = ::open((temporaries / live).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(ready[1], "r", 1) != 1) ::_exit(1);
    char byte;
    ::_exit(::read(release[0], &byte, 1) == 1 ? 0 : 2);
  }
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_TRUE(replaceFileDurably((folder / "a.json").string(), "new", temporaries.string()));
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(temporaries)) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"notes.txt", ".a.json.old", ".a.json.Ab3-Y9", live}));
  ASSERT_EQ(::write(release[1], "x", 1), 1);
  EXPECT_EQ(testing::waitForExit(writer), 0);
  // Once its writer is gone, the next write removes it too.
  ASSERT_TRUE(replaceFileDurably((folder / "a.json").string(), "newer", temporaries.string()));
  EXPECT_FALSE(fs::exists(temporaries / live));
  EXPECT_EQ(contentOf(folder / "a.json"), "newer");
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

}  // namespace
}  // namespace foundation
