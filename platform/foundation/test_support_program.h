// Runs a built program as a person would, for tests of any layer: its own working folder, added
// environment variables, standard input from a file, standard output and error into pipes or
// files, and a signal once a line has been printed. Each started program's streams are drained by
// a thread of its own, so several programs may run at once and none blocks on a full pipe. A
// RunningProgram is used on the thread that started it; the library is linked into test programs
// only (kourtly_foundation_test_support).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace foundation::testing {

struct ProgramOptions {
  // Where the program runs; empty: the test's own working folder.
  std::filesystem::path workingFolder{};
  // Added to the test's environment, replacing a variable of the same name.
  std::vector<std::pair<std::string, std::string>> environment{};
  // Standard input; empty: /dev/null.
  std::filesystem::path input{};
  // Where standard output and error go; empty: a pipe. Either way the result holds what came.
  std::filesystem::path outputFile{}, errorFile{};
  // When not 0, sent once standard output has printed its first line, or the line
  // `signalAfterLine` when one is named. The program must then end within 20 seconds, else the
  // test fails and the program is killed.
  int signal = 0;
  std::string signalAfterLine{};
};

struct ProgramResult {
  // The exit status, 128 + the signal that ended the program, or -1 when it did not start (its
  // input, output or pipes could not be opened, or it could not be forked). Like a shell, 126
  // when its working folder cannot be entered and 127 when it cannot be run, with a line on its
  // standard error saying so.
  int status = -1;
  std::string out{}, err{};
  // Standard output, line by line.
  std::vector<std::string> lines() const;
};

// A started program. Ends it with SIGKILL when dropped before wait().
class RunningProgram {
 public:
  RunningProgram(RunningProgram&&) noexcept;
  RunningProgram& operator=(RunningProgram&&) = delete;  // would drop a running program
  ~RunningProgram();

  // True once the program has ended; never blocks.
  bool ended();
  // Waits until the program has ended and its streams are closed.
  ProgramResult wait();

 private:
  struct State;
  explicit RunningProgram(std::unique_ptr<State> state);
  friend RunningProgram startProgram(const std::filesystem::path&, const std::vector<std::string>&,
                                     const ProgramOptions&);
  std::unique_ptr<State> state_;
};

// Starts `path` with `args`; a program that cannot start fails the test and ends with status -1
// (a working folder that cannot be entered, or a program that cannot be run, ends it with 126
// or 127 as ProgramResult says, without failing the test).
RunningProgram startProgram(const std::filesystem::path& path, const std::vector<std::string>& args,
                            const ProgramOptions& options = {});
// Starts `path` with `args` and waits until it ends.
ProgramResult runProgram(const std::filesystem::path& path, const std::vector<std::string>& args,
                         const ProgramOptions& options = {});

// Waits for the child `pid` (started by fork() or otherwise): its exit status, 128 + the signal
// that ended it, or -1 when it is no child of this process.
int waitForExit(pid_t pid);

// The running test program's own executable, for tests that start a second copy of it.
std::filesystem::path thisProgram();

// `text` line by line; a last line without its newline counts.
std::vector<std::string> linesOf(std::string_view text);

}  // namespace foundation::testing
