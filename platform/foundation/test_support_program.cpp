/*
 * Starts a program with fork and execve and follows it until it ends. startProgram opens standard
 * input and the output files or pipes, forks, and in the child moves them onto descriptors 0 to 2
 * before exec. The RunningProgram it returns owns a heap State that it shares with a reader
 * thread; that thread drains both pipes and sends the optional signal. ended() polls for exit
 * without blocking, and wait() joins the reader, closes the read ends, reaps the child and builds
 * the result. A mutex keeps send() from signalling a pid that ended() or wait() has already
 * reaped.
 */
#include "platform/foundation/test_support_program.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

// The process environment, copied by environmentWith so that added variables can be merged in.
extern char** environ;

namespace foundation::testing {
namespace {

// How long the program may run after the signal before the reader marks it hung and kills it;
// wait() also names this value in its failure message.
constexpr auto kEndAfterSignal = std::chrono::seconds(20);

// Shell-style status: exit(3) gives 3, and death by SIGTERM (15) gives 128 + 15 = 143.
int decodedStatus(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The whole file, read in binary mode; a file that cannot be opened yields an empty string.
std::string contentOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The test's environment with `added` set, as "name=value" texts.
std::vector<std::string> environmentWith(
    const std::vector<std::pair<std::string, std::string>>& added) {
  // Starts from a copy of every inherited "name=value" entry.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  auto set = [&](const std::string& name, const std::string& value) {
    // Removes only entries whose name is followed directly by '=', so setting HOME leaves
    // HOMEDIR=... in place.
    std::erase_if(environment, [&](const std::string& entry) {
      return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
             entry[name.size()] == '=';
    });
    environment.push_back(name + "=" + value);
  };
  // Pairs are applied in order, so a later pair with the same name wins.
  for (const auto& [name, value] : added) set(name, value);
  // Under the leak checker, keep its summary of suppressed allocations off the program's
  // standard error, which tests read.
  if (const char* lsan = std::getenv("LSAN_OPTIONS")) {
    set("LSAN_OPTIONS", std::string(lsan) + ":print_suppressions=0");
  }
  // The returned strings back the pointers that pointersTo makes, so they must stay alive and
  // unchanged until execve.
  return environment;
}

// Pointers into `texts`, ended by a null pointer, as execve takes them.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  // Each pointer points into a string's own buffer; nothing is copied.
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// In the child after fork(): only calls that are safe there, since the test may run threads.
void writeAndExit(const std::string& message, int status) {
  // The child is a copy of a process that may run threads, so it only calls write and _exit; _exit
  // also skips the stdio flushes and exit handlers it inherited from the parent.
  ssize_t ignored = ::write(STDERR_FILENO, message.data(), message.size());
  (void)ignored;
  ::_exit(status);
}
// dup2 gives the target a descriptor without close-on-exec, while the original keeps its flag and
// closes at exec.
void moveTo(int fd, int target) {
  // A descriptor already in place keeps its close-on-exec flag through dup2; clear it.
  if (fd == target) {
    ::fcntl(fd, F_SETFD, 0);
  } else {
    ::dup2(fd, target);
  }
}

}  // namespace

// Lives on the heap so its address stays fixed when a RunningProgram is moved, because the reader
// thread holds a reference to it.
struct RunningProgram::State {
  std::string path;
  // Stays -1 when nothing was forked; send() checks pid > 0, so it never calls kill with -1.
  pid_t pid = -1;
  int outFd = -1, errFd = -1;  // the read ends of the pipes, -1 for a file
  std::filesystem::path outputFile, errorFile;
  // The signal to send, 0 for none; signalAfterLine names the line to wait for, or is empty for
  // the first line.
  int signal = 0;
  std::string signalAfterLine;

  std::mutex mutex;  // guards reaped and status, which ended() sets while the reader may signal
  // Once true, no waitpid or kill is issued for pid again, since a reaped pid may already belong
  // to another process.
  bool reaped = false;
  int status = -1;

  // Written by the reader until it is joined.
  std::string out, err;
  // Set only when the deadline after the signal runs out; a poll error stops reading without
  // setting it.
  bool hung = false;
  std::thread reader;

  // Set by wait(), which stores the result so that later calls return a copy; out and err have
  // been moved out by then.
  bool waited = false;
  ProgramResult result;

  // Holds the lock so it cannot run between ended() reaping the child and marking it reaped.
  void send(int signal) {
    std::lock_guard lock(mutex);
    if (!reaped && pid > 0) ::kill(pid, signal);
  }

  // Reads both pipes until they close; sends the signal once its line has come.
  void drain() {
    // An fd of -1 (a stream sent to a file) is ignored by poll, so the array always has two
    // entries.
    pollfd streams[] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    // The number of pipes still open; the loop ends when both writers have closed.
    int open = (outFd >= 0) + (errFd >= 0);
    bool waitingForLine = signal != 0;
    // Offset in out where the next line that has not been checked starts.
    size_t scanned = 0;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    while (open > 0) {
      // Waits without limit until the signal is sent; after that, only for the time left before
      // the deadline.
      int timeout = -1;
      if (deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        *deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
          hung = true;
          break;
        }
        timeout = static_cast<int>(left);
      }
      // EINTR retries the poll; a return of 0 can only be the deadline passing, so it means hung.
      int ready = ::poll(streams, 2, timeout);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) {
        hung = ready == 0;
        break;
      }
      for (auto& stream : streams) {
        // POLLHUP and POLLERR are read too, so that read returns 0 or an error and the stream is
        // closed.
        if (stream.fd < 0 || !(stream.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[4096];
        ssize_t n = ::read(stream.fd, buffer, sizeof buffer);
        // An interrupted read skips this stream for this round; the next poll reports it again.
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
          (stream.fd == outFd ? out : err).append(buffer, n);
        } else {
          // End of file or a read error closes the stream for good.
          stream.fd = -1;
          --open;
        }
      }
      // Checks only complete lines, so a partial line waits for its newline. Example: with out
      // "a\nb\n" and line "b", "a" (0 to 1) does not match, then "b" (2 to 3) matches and the
      // signal is sent.
      for (size_t end; waitingForLine && (end = out.find('\n', scanned)) != std::string::npos;
           scanned = end + 1) {
        if (signalAfterLine.empty() || out.compare(scanned, end - scanned, signalAfterLine) == 0) {
          waitingForLine = false;
          send(signal);
          deadline = std::chrono::steady_clock::now() + kEndAfterSignal;
        }
      }
    }
    // Killing the hung program ends it; wait() later reaps it and fails the test.
    if (hung) send(SIGKILL);
  }
};

RunningProgram::RunningProgram(std::unique_ptr<State> state) : state_(std::move(state)) {}
// A moved-from object has a null state_, which the destructor checks for.
RunningProgram::RunningProgram(RunningProgram&&) noexcept = default;

RunningProgram::~RunningProgram() {
  if (!state_ || state_->waited) return;
  // Kills and then waits, so the reader is joined and the child reaped before State is freed.
  state_->send(SIGKILL);
  (void)wait();
}

// The status reaped here is stored, because a second waitpid on a reaped child would fail.
bool RunningProgram::ended() {
  std::lock_guard lock(state_->mutex);
  if (!state_->reaped) {
    int status = 0;
    if (::waitpid(state_->pid, &status, WNOHANG) == state_->pid) {
      state_->reaped = true;
      state_->status = decodedStatus(status);
    }
  }
  return state_->reaped;
}

// Order matters: the reader is joined first so out and err are complete, then the read ends are
// closed, then the child is reaped unless ended() already did so.
ProgramResult RunningProgram::wait() {
  State& s = *state_;
  if (s.waited) return s.result;
  if (s.reader.joinable()) s.reader.join();
  for (int fd : {s.outFd, s.errFd}) {
    if (fd >= 0) ::close(fd);
  }
  {
    std::lock_guard lock(s.mutex);
    // Blocks in waitForExit; a program started with files and no pipes is reaped only here.
    if (!s.reaped) {
      s.status = waitForExit(s.pid);
      s.reaped = true;
    }
  }
  if (s.hung) {
    ADD_FAILURE() << s.path << " did not end within " << kEndAfterSignal.count()
                  << " seconds of the signal";
  }
  s.result.status = s.status;
  // Files are read after exit, so they hold everything the program wrote.
  s.result.out = s.outputFile.empty() ? std::move(s.out) : contentOf(s.outputFile);
  s.result.err = s.errorFile.empty() ? std::move(s.err) : contentOf(s.errorFile);
  s.waited = true;
  return s.result;
}

RunningProgram startProgram(const std::filesystem::path& path, const std::vector<std::string>& args,
                            const ProgramOptions& options) {
  // Allocated before fork so the reader can be given a stable reference.
  auto state = std::make_unique<RunningProgram::State>();
  RunningProgram::State& s = *state;
  s.path = path.string();
  s.outputFile = options.outputFile;
  s.errorFile = options.errorFile;
  s.signal = options.signal;
  s.signalAfterLine = options.signalAfterLine;
  // Marks the state reaped so that wait() and the destructor never wait on or kill pid -1; the
  // status stays -1 and the reason becomes the piped error text. It moves state, so it must be the
  // last use.
  auto notStarted = [&](const std::string& why) {
    ADD_FAILURE() << "cannot start " << s.path << ": " << why;
    s.reaped = true;
    s.err = why;
    return RunningProgram(std::move(state));
  };
  // The reader only watches a pipe, so a line in a file could never trigger the signal.
  if (s.signal != 0 && !s.outputFile.empty()) {
    return notStarted("a signal after a line needs standard output in a pipe");
  }

  // The path is argv[0] and also the file that execve runs.
  std::vector<std::string> argvTexts{s.path};
  argvTexts.insert(argvTexts.end(), args.begin(), args.end());
  std::vector<std::string> environment = environmentWith(options.environment);
  // Every text and pointer array is built before fork, because the child of a threaded process
  // must not allocate.
  std::vector<char*> argv = pointersTo(argvTexts), envp = pointersTo(environment);
  std::string folder = options.workingFolder.string();
  const std::string cannotEnter = "cannot enter " + folder + "\n";
  const std::string cannotRun = "cannot run " + s.path + "\n";

  // Every descriptor is close-on-exec, so a program started beside this one holds none of its
  // streams; the child's own three are set in place of them.
  std::vector<int> opened;
  // Used on every failure before fork, so no descriptor leaks.
  auto closeOpened = [&] {
    for (int fd : opened) ::close(fd);
  };
  auto openFile = [&](const std::filesystem::path& file, int flags) {
    // The mode 0644 only applies when O_CREAT makes a new file.
    int fd = ::open(file.c_str(), flags | O_CLOEXEC, 0644);
    if (fd >= 0) opened.push_back(fd);
    return fd;
  };
  int in = openFile(options.input.empty() ? "/dev/null" : options.input, O_RDONLY);
  if (in < 0) {
    closeOpened();
    return notStarted("cannot open " + options.input.string() + ": " + strerror(errno));
  }
  // A stream that goes to a file keeps -1 here, and that -1 later becomes its outFd or errFd.
  int pipes[2][2] = {{-1, -1}, {-1, -1}};
  int writeEnds[2];
  // Index 0 is standard output and index 1 is standard error, matching writeEnds and pipes.
  const std::filesystem::path* files[2] = {&s.outputFile, &s.errorFile};
  for (int i = 0; i < 2; ++i) {
    if (files[i]->empty()) {
      // pipe2 sets close-on-exec at creation, so no fork elsewhere in the test can inherit these
      // ends in between.
      if (::pipe2(pipes[i], O_CLOEXEC) != 0) {
        closeOpened();
        return notStarted(std::string("cannot make a pipe: ") + strerror(errno));
      }
      // Both ends are listed in opened so that failure paths close them and the parent can drop
      // the write end.
      opened.push_back(pipes[i][0]);
      opened.push_back(pipes[i][1]);
      writeEnds[i] = pipes[i][1];
    } else {
      writeEnds[i] = openFile(*files[i], O_WRONLY | O_CREAT | O_TRUNC);
      if (writeEnds[i] < 0) {
        closeOpened();
        return notStarted("cannot open " + files[i]->string() + ": " + strerror(errno));
      }
    }
  }

  pid_t pid = ::fork();
  if (pid == 0) {
    // The program starts as from a shell: no signal blocked, and the two that tests send at
    // their default, whatever the thread that forked (or a sanitizer's runtime) had set.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    // After these moves descriptors 0 to 2 survive exec; every other opened descriptor closes at
    // exec.
    moveTo(in, STDIN_FILENO);
    moveTo(writeEnds[0], STDOUT_FILENO);
    moveTo(writeEnds[1], STDERR_FILENO);
    // 126 as a shell gives, with the prebuilt message.
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) writeAndExit(cannotEnter, 126);
    ::execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails; 127 as a shell gives.
    writeAndExit(cannotRun, 127);
  }
  // The parent keeps only the read ends.
  for (int fd : opened) {
    // The parent must drop the write ends, or the reader would never see end of file after the
    // child exits.
    if (fd != pipes[0][0] && fd != pipes[1][0]) ::close(fd);
  }
  // Fork failed, so the read ends kept above are closed here too.
  if (pid < 0) {
    for (int fd : {pipes[0][0], pipes[1][0]}) {
      if (fd >= 0) ::close(fd);
    }
    return notStarted(std::string("cannot fork: ") + strerror(errno));
  }
  s.pid = pid;
  s.outFd = pipes[0][0];
  s.errFd = pipes[1][0];
  // With no pipe there is nothing to drain, and no thread is started.
  if (s.outFd >= 0 || s.errFd >= 0) s.reader = std::thread([&s] { s.drain(); });
  return RunningProgram(std::move(state));
}

ProgramResult runProgram(const std::filesystem::path& path, const std::vector<std::string>& args,
                         const ProgramOptions& options) {
  return startProgram(path, args, options).wait();
}

// Retries waitpid when a signal interrupts it; any other failure, such as a pid that is no child,
// gives -1.
int waitForExit(pid_t pid) {
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  return waited == pid ? decodedStatus(status) : -1;
}

// Reads the Linux /proc link to the running executable.
std::filesystem::path thisProgram() { return std::filesystem::read_symlink("/proc/self/exe"); }

std::vector<std::string> ProgramResult::lines() const { return linesOf(out); }

// Example: "a\n\nb" gives "a", "" and "b"; a trailing newline adds no empty last line, so "a\n"
// gives only "a".
std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

}  // namespace foundation::testing
