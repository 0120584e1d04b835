// Runs the built KourtLiveActivity program as the live-activity service does: request lines on
// its standard input, one answer line each on its standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/device/test_support.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/test_support_program.h"

// Declared for posix_spawn, which passes this test process's environment on to the spawned
// extension.
extern char** environ;

namespace {

using foundation::testing::runProgram;

// Writes a device.json with osVersion 18.1 into a fresh folder, then writes each request followed
// by a newline into a file that becomes the program's standard input. It expects exit status 0,
// printing the program's standard error on failure, and returns the output lines. Callers index
// the answers by request position, because each request gets exactly one answer.
std::vector<std::string> run(const std::vector<std::string>& lines) {
  auto folder = foundation::testing::freshTestFolder();
  auto deviceFolder = device::testing::deviceFolderIn(folder);
  std::filesystem::create_directories(deviceFolder);
  std::ofstream(deviceFolder / "device.json") << R"({"osVersion":"18.1"})";
  {
    std::ofstream in(folder / "requests");
    for (const auto& line : lines) in << line << '\n';
  }
  // Input comes from a file, so the program meets end of input right after the last request rather
  // than waiting for more.
  auto answered = runProgram(KOURTLY_LIVE_ACTIVITY_PROGRAM, {"--device", deviceFolder.string()},
                             {.input = folder / "requests"});
  EXPECT_EQ(answered.status, 0) << answered.err;
  return answered.lines();
}

// Four requests go in: a valid match, a truncated JSON text, a valid timer, and a timer whose
// request carries its own osVersion. The answers must come back in that order, so a malformed line
// in the middle must not stop the ones after it.
TEST(ProgramTest, AnswersEveryLineAndGoesOnAfterAMalformedOne) {
  // Dates are coded as seconds since 2001-01-01.
  std::string match =
      R"({"kind":"KourtWidget","presentation":"lockScreen","colorScheme":"dark","content":)"
      R"({"startTime":800000000,"endTime":800003600,"title":"Club Night","roundsPlayed":3,)"
      R"("totalRounds":8,"widgetUrl":"kourtly://match/1","leaderboard":[{"name":"Ana","points":12}]}})";
  // Read as seconds since 1970, now 1778307200 equals 800000000 seconds since 2001-01-01, since
  // the two epochs lie 978307200 s apart. That is 90 s before timerEndTime, which the answer shows
  // as "1:30".
  std::string timer =
      R"({"kind":"TimerWidget","presentation":"islandCompactTrailing","now":1778307200,)"
      R"("content":{"timerEndTime":800000090,"roundNumber":2,"tournamentName":"Cup",)"
      R"("widgetUrl":"kourtly://timer/2"}})";
  auto answers =
      run({match, "{\"kind\": oops", timer,
           R"({"kind":"TimerWidget","presentation":"medium","osVersion":"17.0","content":{}})"});
  // ASSERT stops the test before the indexing below if an answer is missing or extra.
  ASSERT_EQ(answers.size(), 4u);

  auto contains = [](const std::string& answer, const std::string& part) {
    return answer.find(part) != std::string::npos;
  };
  // rfind(prefix, 0) == 0 tests for a prefix: the answer repeats the kind and presentation, then
  // opens a tree rooted at KourtMainContentView.
  EXPECT_EQ(
      answers[0].rfind(
          R"({"kind":"KourtWidget","presentation":"lockScreen","tree":{"kind":"KourtMainContentView")",
          0),
      0u)
      << answers[0];
  // The text rendering is one JSON text, so its quotes come escaped.
  for (const char* shown : {R"(\"Club Night\")", R"(\"/8 rounds\")", R"(\"Ana\")", R"(\"12p\")",
                            "Assets/KourtlyIconOnDark.svg"}) {
    // Among the expected strings is the on-dark icon asset, which matches the request's dark
    // colorScheme.
    EXPECT_TRUE(contains(answers[0], shown)) << shown;
  }
  // The malformed line gets a fixed error object as its whole answer.
  EXPECT_EQ(answers[1], R"({"error":"the request is not valid JSON"})");
  EXPECT_TRUE(contains(answers[2], R"("link":"kourtly://timer/2")")) << answers[2];
  EXPECT_TRUE(contains(answers[2], R"("text":"1:30")")) << answers[2];
  // The error names the request's own 17.0, not the device's 18.1, and writes it with three parts.
  EXPECT_EQ(answers[3],
            R"({"error":"presentation \"medium\" is not offered by TimerWidget on iOS 17.0.0"})");
}

// 100000 opening brackets followed by 100000 closing ones form valid JSON far deeper than the
// limit. The expected answer is the depth error, and because run() demands exit status 0, the
// program must also survive this line and answer the next.
TEST(ProgramTest, ALineNested100000LevelsDeepGetsAnErrorAndTheNextIsAnswered) {
  std::string deep = R"({"kind":"TimerWidget","presentation":"islandMinimal","content":)" +
                     std::string(100'000, '[') + std::string(100'000, ']') + "}";
  std::string timer =
      R"({"kind":"TimerWidget","presentation":"islandMinimal","content":{"timerEndTime":0,)"
      R"("roundNumber":2,"tournamentName":"Cup","widgetUrl":"kourtly://timer/2"}})";
  auto answers = run({deep, timer});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], R"({"error":"the request is nested more than 64 levels deep"})");
  EXPECT_NE(answers[1].find(R"("link":"kourtly://timer/2")"), std::string::npos) << answers[1];
}

// Every bad command line must give status 2, exactly one error line and then the usage line on
// standard error, and nothing on standard output. An empty value counts as a missing one.
TEST(ProgramTest, AnUnknownOptionOrAMissingValueIsAUsageError) {
  auto folder = foundation::testing::freshTestFolder();
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"--devic", "x"}, "KourtLiveActivity: unknown option \"--devic\""},
      {{"--device"}, "KourtLiveActivity: option \"--device\" needs a value"},
      {{"--device", ""}, "KourtLiveActivity: option \"--device\" needs a value"},
      {{"x"}, "KourtLiveActivity: unexpected argument \"x\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto run = runProgram(KOURTLY_LIVE_ACTIVITY_PROGRAM, c.args, {.workingFolder = folder});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.line + "\nusage: KourtLiveActivity [--device DIR]\n");
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace

namespace {

// A broken device.json is never guessed: the extension refuses to start, with one line naming
// the file, the key and what it must be, and status 2.
TEST(ProgramTest, ABrokenDeviceSettingRefusesTheStart) {
  auto folder = foundation::testing::freshTestFolder();
  auto deviceFolder = device::testing::deviceFolderIn(folder);
  std::filesystem::create_directories(deviceFolder);
  std::ofstream(deviceFolder / "device.json") << R"({"osVersion":"abc"})";
  // No input file is given: the refusal must come at start, before any request is read.
  auto run = runProgram(KOURTLY_LIVE_ACTIVITY_PROGRAM, {"--device", deviceFolder.string()});
  EXPECT_EQ(run.status, 2);
  // The line must carry the full path of device.json, the key, the rule it breaks and the
  // offending value.
  EXPECT_EQ(run.err, "KourtLiveActivity: device settings " +
                         (deviceFolder / "device.json").string() +
                         ": \"osVersion\": must be a version such as \"26.0\" or \"16.2.1\", "
                         "not \"abc\"\n");
}

TEST(ProgramTest, ADeviceFolderThatIsNoFolderRefusesTheStart) {
  auto folder = foundation::testing::freshTestFolder();
  auto file = folder / "plain-file";
  // Writing content makes the path an existing regular file, so the refusal is about its kind and
  // not about its absence.
  std::ofstream(file) << "kept";
  auto run = runProgram(KOURTLY_LIVE_ACTIVITY_PROGRAM, {"--device", file.string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "KourtLiveActivity: device folder " + file.string() + ": is not a folder\n");
}

}  // namespace

namespace {

// A setting that breaks while the extension runs: the request that reads it is answered with the
// setting's error as its error line, a broken system version as much as a broken screen width,
// and the extension goes on.
TEST(ProgramTest, ASettingBrokenWhileItRunsIsTheRequestsErrorLine) {
  auto folder = foundation::testing::freshTestFolder();
  auto deviceFolder = device::testing::deviceFolderIn(folder);
  std::filesystem::create_directories(deviceFolder);
  auto settings = deviceFolder / "device.json";
  std::ofstream(settings) << R"({"osVersion":"18.1"})";

  // The extension on two pipes, one request and one answer at a time.
  int in[2], out[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child. dup2 clears that flag on the new
  // descriptors 0 and 1, so the child still gets its standard input and output.
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // argv needs non-const char*, so the strings are kept alive here and their data() is passed.
  std::string program = KOURTLY_LIVE_ACTIVITY_PROGRAM, flag = "--device",
              device = deviceFolder.string();
  char* argv[] = {program.data(), flag.data(), device.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends. Closing in[1] later then gives the child end of input, and
  // a read from out[0] ends with EOF if the child exits.
  close(in[0]);
  close(out[1]);
  FILE* answers = fdopen(out[0], "r");
  // Sends one line, then blocks until a whole answer line arrives. Each answer therefore reflects
  // the settings file as it stood when its request was sent.
  auto ask = [&](const std::string& line) {
    std::string request = line + "\n";
    // A short write counts as a failure, because the request would then reach the child cut off.
    EXPECT_EQ(write(in[1], request.data(), request.size()), static_cast<ssize_t>(request.size()));
    std::string answer;
    // The newline is dropped. If the child exits early, EOF ends the loop with whatever part of
    // the answer arrived.
    for (int c; (c = fgetc(answers)) != EOF && c != '\n';) answer += static_cast<char>(c);
    return answer;
  };

  const std::string request =
      R"({"kind":"TimerWidget","presentation":"small","content":{"timerEndTime":0,)"
      R"("roundNumber":2,"tournamentName":"Cup","widgetUrl":"kourtly://timer/2"}})";
  // Baseline check: with valid settings the request is answered with a tree.
  EXPECT_EQ(ask(request).rfind(R"({"kind":"TimerWidget","presentation":"small","tree":)", 0), 0u);
  // The first case breaks the system version; the second keeps a valid version and breaks the
  // screen width. For the second, only the part up to the key name is compared.
  struct Case {
    const char* settings;
    std::string error;
  } cases[] = {
      {R"({"osVersion":"eighteen"})",
       R"({"error":"device settings )" + settings.string() +
           R"(: \"osVersion\": must be a version such as \"26.0\" or \"16.2.1\", not )"
           R"(\"eighteen\""})"},
      {R"({"osVersion":"18.1","screenWidth":"wide"})",
       R"({"error":"device settings )" + settings.string() + R"(: \"screenWidth\": )"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    // The temporary ofstream is destroyed at the end of this statement, so the file is closed and
    // complete before the request is sent.
    std::ofstream(settings, std::ios::trunc) << c.settings;
    std::string answer = ask(request);
    // The answer's prefix is compared; a shorter answer yields a shorter substring and fails the
    // comparison.
    EXPECT_EQ(answer.substr(0, c.error.size()), c.error);
  }
  // Once valid settings are restored, the same request must be answered normally again, which
  // shows the earlier errors did not stick.
  std::ofstream(settings, std::ios::trunc) << R"({"osVersion":"18.1"})";
  EXPECT_EQ(ask(request).rfind(R"({"kind":"TimerWidget","presentation":"small","tree":)", 0), 0u);

  // Closing the request pipe ends the child's input, and the child must then exit with status 0.
  close(in[1]);
  fclose(answers);
  EXPECT_EQ(foundation::testing::waitForExit(pid), 0);
}

}  // namespace
