// The built app with its live activities as a person runs it: several apps on one device, widget
// extensions that are slow, deaf or linger (wrappers named by KOURTLY_EXTENSION), a device
// folder named like an option, and a signal while standard error is full.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/device/test_support.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/test_support_program.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using foundation::testing::ProgramOptions;
using foundation::testing::ProgramResult;

using Environment = std::vector<std::pair<std::string, std::string>>;

ProgramOptions in(const fs::path& cwd, Environment environment = {}) {
  return {.workingFolder = cwd, .environment = std::move(environment)};
}

// A bundle whose root component runs `body` with `la`, the LiveActivityControl module, and
// `match(title)`, a valid match parameter object.
fs::path bundle(const fs::path& cwd, const std::string& name, const std::string& body) {
  fs::path path = cwd / name;
  std::ofstream(path) << "const la = requireModule('LiveActivityControl');\n"
                         "const match = (title) => ({startTime: 0, endTime: 0, title,\n"
                         "  roundsPlayed: 1, totalRounds: 8, widgetUrl: 'kourtly://m',\n"
                         "  leaderboard: [{name: 'Ana', points: 3}]});\n"
                         "registerRootComponent('main', () => { "
                      << body << " return {}; });\n";
  return path;
}

// A stand-in for the widget extension in a folder of its own: the shell script `body`, with the
// built extension's Info.json beside it (the service reads the widget kinds there). The script
// may run the built extension as $EXTENSION.
std::string extension(const fs::path& folder, const std::string& body) {
  fs::create_directories(folder);
  fs::path built = KOURTLY_EXTENSION_PROGRAM;
  fs::copy_file(built.parent_path() / "Info.json", folder / "Info.json",
                fs::copy_options::overwrite_existing);
  fs::path path = folder / "extension";
  std::ofstream(path) << "#!/bin/sh\nEXTENSION='" << built.string() << "'\n" << body;
  fs::permissions(path, fs::perms::owner_all);
  return path.string();
}

std::string deviceIn(const fs::path& cwd, const std::string& osVersion) {
  auto device = device::testing::deviceFolderIn(cwd);
  fs::create_directories(device);
  std::ofstream(device / "device.json") << "{\"osVersion\": \"" << osVersion << "\"}";
  return device.string();
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Two apps update one match at once: app A's extension holds its first answer until app B has
// updated the match, drawn it and ended. What a later run lists and what --show-activities
// draws are then both B's content, run after run.
TEST(LiveActivityAppTest, TwoAppsUpdatingOneMatchLeaveTheDrawingOfTheContentTheyList) {
  auto cwd = foundation::testing::freshTestFolder();
  std::string device = deviceIn(cwd, "17.0");
  fs::path heard = cwd / "heard", go = cwd / "go";
  ASSERT_EQ(mkfifo(heard.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
  std::string held = extension(cwd / "held",
                               "first=1\n"
                               "while IFS= read -r line; do\n"
                               "  if [ -n \"$first\" ]; then\n"
                               "    first=\n    echo heard > '" +
                                   heard.string() + "'\n    read w < '" + go.string() +
                                   "'\n"
                                   "  fi\n"
                                   "  printf '%s\\n' \"$line\"\n"
                                   "done | \"$EXTENSION\" \"$@\"\n");
  auto run = [&](const fs::path& script, Environment environment = {},
                 std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--device", device, "--bundle", script.string()};
    args.insert(args.end(), more.begin(), more.end());
    return foundation::testing::runProgram(KOURTLY_APP_PATH, args, in(cwd, environment));
  };
  ProgramResult started = run(bundle(cwd, "start.js", "la.startActivity(match('Title-0'));"));
  ASSERT_EQ(started.status, 0) << started.err;

  auto list = bundle(cwd, "list.js",
                     "console.log(JSON.stringify(la.getRunningActivities().map(a => a.title)));");
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    std::string a = "Title-A" + std::to_string(round), b = "Title-B" + std::to_string(round);
    auto appA = foundation::testing::startProgram(
        KOURTLY_APP_PATH,
        {"--device", device, "--bundle",
         bundle(cwd, "a.js", "la.updateActivity(match('" + a + "'));").string()},
        in(cwd, {{"KOURTLY_EXTENSION", held}}));
    {
      std::ifstream fifo(heard);  // A's extension has its first request
      std::string word;
      fifo >> word;
    }
    ProgramResult appB = run(bundle(cwd, "b.js", "la.updateActivity(match('" + b + "'));"));
    EXPECT_EQ(appB.status, 0) << appB.err;
    std::ofstream(go) << "go\n";
    ProgramResult resultA = appA.wait();
    EXPECT_EQ(resultA.status, 0) << resultA.err;

    ProgramResult shown = run(list, {}, {"--show-activities"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    auto lines = shown.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "[\"" + b + "\"]");
    EXPECT_TRUE(contains(shown.out, "\"" + b + "\"")) << shown.out;
    EXPECT_FALSE(contains(shown.out, a)) << shown.out;
    EXPECT_EQ(shown.err, "");
  }
}

// Every wait on the extension ends by the deadline: one that never reads a request of 300 kB,
// and one that answers but lingers once its input has ended. The apps end, each activity stays.
TEST(LiveActivityAppTest, AnExtensionThatNeverReadsOrLingersIsEndedAndTheAppEnds) {
  auto cwd = foundation::testing::freshTestFolder();
  std::string deaf = extension(cwd / "deaf", "exec sleep 600\n");
  std::string lingers = extension(cwd / "lingers", "\"$EXTENSION\" \"$@\"\nexec sleep 600\n");
  auto bigTitle = bundle(cwd, "big.js", "la.startActivity(match('t'.repeat(300000)));");
  auto small = bundle(cwd, "small.js", "la.startActivity(match('Lingering'));");
  struct Case {
    const char* name;
    std::string extension;
    fs::path script;
    std::vector<std::string> more;
  } cases[] = {
      {"never reads", deaf, bigTitle, {}},
      {"never reads, shown", deaf, bigTitle, {"--show-activities"}},
      {"lingers, shown", lingers, small, {"--show-activities"}},
  };
  // Side by side, each on a device of its own.
  std::vector<foundation::testing::RunningProgram> apps;
  for (const auto& c : cases) {
    fs::path folder = cwd / c.name;
    fs::create_directories(folder);
    std::vector<std::string> args = {"--device", deviceIn(folder, "17.0"), "--bundle",
                                     c.script.string()};
    args.insert(args.end(), c.more.begin(), c.more.end());
    apps.push_back(foundation::testing::startProgram(
        KOURTLY_APP_PATH, args, in(folder, {{"KOURTLY_EXTENSION", c.extension}})));
  }
  for (size_t i = 0; i < apps.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    ProgramResult result = apps[i].wait();
    EXPECT_EQ(result.status, 0) << result.err;
    if (cases[i].extension == deaf) {
      EXPECT_TRUE(contains(result.err, "the extension did not answer within 5 seconds"))
          << result.err;
    } else {
      EXPECT_TRUE(contains(result.err,
                           "ActivityKit: the widget extension did not end within 5 seconds of "
                           "the end of its input; ended it: signal 9"))
          << result.err;
      EXPECT_TRUE(contains(result.out, "\"Lingering\"")) << result.out;
    }
    if (!cases[i].more.empty()) {
      EXPECT_TRUE(contains(result.out, "Live activity ")) << result.out;
    }
  }
}

// A device folder given through KOURTLY_DEVICE whose name begins with "-" reaches the extension
// as a folder, not as an option, so its activities are drawn.
TEST(LiveActivityAppTest, ADeviceFolderNamedLikeAnOptionIsDrawn) {
  auto cwd = foundation::testing::freshTestFolder();
  auto script = bundle(cwd, "start.js", "la.startActivity(match('Odd Folder'));");
  ProgramResult result = foundation::testing::runProgram(
      KOURTLY_APP_PATH, {"--bundle", script.string(), "--show-activities"},
      in(cwd, {{"KOURTLY_DEVICE", "--odd"}}));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(fs::exists(cwd / "--odd" / "live_activities.sqlite"));
  EXPECT_TRUE(contains(result.out, "\"Odd Folder\"")) << result.out;
}

// SIGTERM ends the app even when its standard error is a full pipe that nobody reads: the line
// it would write is dropped rather than waited for.
TEST(LiveActivityAppTest, SigtermEndsTheAppWhenItsStandardErrorIsFull) {
  auto cwd = foundation::testing::freshTestFolder();
  std::string device = deviceIn(cwd, "26.0");
  fs::path script = cwd / "wait.js";
  std::ofstream(script) << "registerRootComponent('main', () => {\n"
                           "  console.log('waiting');\n"
                           "  setTimeout(() => console.log('never'), 3600 * 1000);\n"
                           "  return {};\n"
                           "});\n";
  int err[2], out[2];
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  // Filled to the brim, then made to block again, as a pipe the app inherits is.
  fcntl(err[1], F_SETFL, O_NONBLOCK);
  std::string block(4096, 'x');
  while (write(err[1], block.data(), block.size()) > 0) {
  }
  while (write(err[1], "x", 1) > 0) {
  }
  fcntl(err[1], F_SETFL, 0);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  std::vector<std::string> args = {KOURTLY_APP_PATH, "--device", device, "--bundle",
                                   script.string()};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, KOURTLY_APP_PATH, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);

  std::string printed;
  char c;
  while (printed != "waiting\n" && read(out[0], &c, 1) == 1) printed += c;
  EXPECT_EQ(printed, "waiting\n");
  kill(pid, SIGTERM);
  // A bound for a broken build, never reached by a working one: killed after 20 seconds.
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 2000 && ended == 0; ++i) {
    ended = waitpid(pid, &status, WNOHANG);
    if (ended == 0) usleep(10'000);
  }
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the app did not end after SIGTERM";
  } else {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  close(out[0]);
  close(err[0]);
}

}  // namespace
