/*
 * Tests runProgram and startProgram by running /bin/sh scripts. They cover the working folder,
 * added variables, input, both streams and files, a signal after the first or a named line,
 * several programs writing more than a pipe holds at the same time, a program that cannot be run,
 * and linesOf.
 */
#include "platform/foundation/test_support_program.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/test_support.h"

namespace foundation::testing {
namespace {

// Runs the script with sh -c, so each test states its program in one line.
ProgramResult shell(const std::string& script, const ProgramOptions& options = {}) {
  return runProgram("/bin/sh", {"-c", script}, options);
}

TEST(RunProgramTest, RunsInItsFolderWithAddedVariablesAndInputAndKeepsBothStreams) {
  auto folder = freshTestFolder();
  std::ofstream(folder / "input") << "one\ntwo";
  // The input has no final newline, so cat writes "two" last and lines() still counts it.
  auto run = shell("pwd; echo \"$KOURTLY_ADDED\"; cat; echo oops >&2; exit 3",
                   {.workingFolder = folder,
                    .environment = {{"KOURTLY_ADDED", "added"}},
                    .input = folder / "input"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.lines(), (std::vector<std::string>{folder.string(), "added", "one", "two"}));
  EXPECT_EQ(run.err, "oops\n");
  // An added variable replaces one of the same name.
  EXPECT_EQ(shell("echo \"$HOME\"", {.environment = {{"HOME", "/nowhere"}}}).out, "/nowhere\n");
  // Without input, standard input is empty; streams may go to files.
  auto toFiles = shell("cat; echo out; echo err >&2",
                       {.outputFile = folder / "out", .errorFile = folder / "err"});
  EXPECT_EQ(toFiles.out, "out\n");
  EXPECT_EQ(toFiles.err, "err\n");
}

TEST(RunProgramTest, SendsTheSignalAfterTheFirstLineOrTheNamedOne) {
  // exec makes sleep the process that gets the signal, so the status is 128 + SIGTERM; "b" may or
  // may not have come before the signal, so only the first line is checked.
  auto first = shell("echo a; echo b; exec sleep 600", {.signal = SIGTERM});
  EXPECT_EQ(first.status, 128 + SIGTERM);
  EXPECT_EQ(first.lines()[0], "a");
  // The signal follows "b" and sleep prints nothing, so out is exactly both lines.
  auto named = shell("echo a; echo b; exec sleep 600", {.signal = SIGINT, .signalAfterLine = "b"});
  EXPECT_EQ(named.status, 128 + SIGINT);
  EXPECT_EQ(named.out, "a\nb\n");
}

TEST(RunProgramTest, AProgramThatWritesMoreThanAPipeHoldsEndsWhileTheTestDoesOtherWork) {
  // A million bytes on each stream, far more than a pipe holds; tr turns the zero bytes into 'x'.
  const std::string flood = "head -c 1000000 /dev/zero | tr '\\0' x; head -c 1000000 /dev/zero >&2";
  auto first = startProgram("/bin/sh", {"-c", flood});
  auto second = startProgram("/bin/sh", {"-c", flood});
  while (!first.ended()) std::this_thread::yield();
  // Waits in the opposite order to the starts; both results must still be complete.
  auto secondRun = second.wait();
  auto firstRun = first.wait();
  for (const auto* run : {&firstRun, &secondRun}) {
    EXPECT_EQ(run->status, 0);
    EXPECT_EQ(run->out, std::string(1000000, 'x'));
    EXPECT_EQ(run->err.size(), 1000000u);
  }
}

TEST(RunProgramTest, AProgramThatCannotRunEndsWith127AndSaysSo) {
  // exec fails in the child, which reports it on standard error and exits with 127.
  auto run = runProgram("/nonexistent/program", {});
  EXPECT_EQ(run.status, 127);
  EXPECT_EQ(run.err, "cannot run /nonexistent/program\n");
  EXPECT_EQ(linesOf("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
}

}  // namespace
}  // namespace foundation::testing
