#include "platform/activitykit/extension_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/activitykit/activity_service.h"
#include "platform/foundation/clock.h"

extern char** environ;

namespace activitykit::detail {
namespace {

// Failures of the process: it could not be run or has ended (worth one more start), or it did
// not answer in time (it was ended; the request fails).
foundation::Error processError(std::string what,
                               ActivityKitError code = ActivityKitError::extensionFailed) {
  return foundation::Error(kActivityKitErrorDomain, code, std::move(what));
}

void closeIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

std::string deadlineText() {
  return std::to_string(static_cast<int>(ExtensionProcess::kAnswerDeadline)) + " seconds";
}

std::string describeEnd(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "ended";
}

// A device folder as the extension's argument: a relative one that begins with "-" would read
// as an option, so every relative folder is given from "./".
std::string deviceArgument(const std::string& deviceDirectory) {
  if (deviceDirectory.empty() || deviceDirectory.front() == '/') return deviceDirectory;
  return "./" + deviceDirectory;
}

}  // namespace

// The deadline is on the platform clock's elapsed time, which tests may hold and which a step of
// the device's time does not move: every wait is a short wait on a descriptor followed by a look
// at the clock.
ExtensionProcess::Deadline ExtensionProcess::Deadline::in(double seconds) {
  return Deadline(foundation::Clock::uptime().addingSeconds(seconds));
}

bool ExtensionProcess::Deadline::passed() const { return foundation::Clock::uptime() >= at_; }

foundation::ErrorOr<void> ExtensionProcess::start(const std::string& program,
                                                  const std::string& deviceDirectory) {
  // The input is a socket so that writing to a process that has ended fails with EPIPE instead
  // of raising SIGPIPE in the app (send with MSG_NOSIGNAL), and so that a write never blocks
  // (MSG_DONTWAIT). Our ends are close-on-exec, so no other child inherits them and the
  // extension sees its input end when we close it.
  int input[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) {
    return processError(std::string("cannot make the extension's input: ") + strerror(errno));
  }
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) {
    int error = errno;
    close(input[0]);
    close(input[1]);
    return processError(std::string("cannot make the extension's output: ") + strerror(error));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  // The extension shares nothing with the app: of the app's descriptors (its stores, sockets,
  // pipes, whether close-on-exec or not) it keeps none but its standard input, output and error.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  std::string deviceFlag = "--device";
  std::string deviceValue = deviceArgument(deviceDirectory);
  char* argv[] = {const_cast<char*>(program.c_str()), deviceFlag.data(), deviceValue.data(),
                  nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(input[1]);
  close(output[1]);
  if (rc != 0) {
    close(input[0]);
    close(output[0]);
    return processError("cannot start the extension " + program + ": " + strerror(rc));
  }
  pid_ = pid;
  input_ = input[0];
  output_ = output[0];
  program_ = program;
  deviceDirectory_ = deviceDirectory;
  buffered_.clear();
  return {};
}

foundation::ErrorOr<std::string> ExtensionProcess::send(const std::string& line,
                                                        const Deadline& deadline) {
  std::string request = line + "\n";
  size_t written = 0;
  size_t searched = 0;  // bytes of buffered_ already known to hold no line end
  // The request is written as the process takes it while its output is read, so neither side
  // waits on the other with a full buffer; both end by the deadline.
  for (;;) {
    if (written == request.size()) {
      auto end = buffered_.find('\n', searched);
      searched = buffered_.size();
      if (end != std::string::npos) {
        std::string answer = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return answer;
      }
    }
    if (buffered_.size() > kMaxAnswerLength) {
      buffered_.clear();
      buffered_.shrink_to_fit();
      return processError("the extension's answer is longer than " +
                              std::to_string(kMaxAnswerLength) + " bytes (" + kill() + ")",
                          ActivityKitError::answerTooLong);
    }
    if (deadline.passed()) {
      return processError(
          "the extension did not answer within " + deadlineText() + " (" + kill() + ")",
          ActivityKitError::extensionLate);
    }
    bool writing = written < request.size();
    pollfd ready[2] = {{output_, POLLIN, 0}, {input_, POLLOUT, 0}};
    int polled = poll(ready, writing ? 2 : 1, kPollMilliseconds);
    if (polled < 0) {
      if (errno == EINTR) continue;
      return processError(std::string("cannot read the extension's answer: ") + strerror(errno) +
                          " (" + kill() + ")");
    }
    if (polled == 0) continue;
    if (writing && ready[1].revents != 0) {
      ssize_t n = ::send(input_, request.data() + written, request.size() - written,
                         MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        written += static_cast<size_t>(n);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
        return processError("the extension ended (" + reap(deadline) + ")");
      }
    }
    if (ready[0].revents != 0) {
      char chunk[65536];
      ssize_t n = read(output_, chunk, sizeof chunk);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        return processError("the extension ended before it answered (" + reap(deadline) + ")");
      }
      buffered_.append(chunk, static_cast<size_t>(n));
    }
  }
}

foundation::ErrorOr<std::string> ExtensionProcess::exchange(const std::string& program,
                                                            const std::string& deviceDirectory,
                                                            const std::string& line) {
  if (isRunning() && (program != program_ || deviceDirectory != deviceDirectory_)) stop();
  // One deadline for the whole exchange, a second start included.
  Deadline deadline = Deadline::in(kAnswerDeadline);
  if (isRunning()) {
    auto answer = send(line, deadline);
    // A process that was late or answered past the bound was ended for it: no second try.
    if (answer || answer.error().hasCode(ActivityKitError::extensionLate) ||
        answer.error().hasCode(ActivityKitError::answerTooLong)) {
      return answer;
    }
    // It had ended since the last request: start it again below.
  }
  TRY(start(program, deviceDirectory));
  return send(line, deadline);
}

bool ExtensionProcess::waitForEnd(pid_t pid, const Deadline& deadline, int& status) {
  // A descriptor of the process, readable once it has ended, lets the wait end at once; without
  // one (an older kernel) the wait looks again after each short pause.
  int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool ended = false;
  for (;;) {
    pid_t waited = waitpid(pid, &status, WNOHANG);
    if (waited == pid || (waited < 0 && errno != EINTR)) {
      ended = true;
      break;
    }
    if (deadline.passed()) break;
    pollfd ready{process, POLLIN, 0};
    poll(&ready, process >= 0 ? 1 : 0, kPollMilliseconds);
  }
  if (process >= 0) close(process);
  return ended;
}

std::string ExtensionProcess::reap(const Deadline& deadline, bool* killed) {
  closeIfOpen(input_);
  closeIfOpen(output_);
  pid_t pid = pid_;
  pid_ = -1;
  if (pid <= 0) return "not running";
  int status = 0;
  if (waitForEnd(pid, deadline, status)) return describeEnd(status);
  ::kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (killed) {
    *killed = true;
    return describeEnd(status);
  }
  return "it did not end within " + deadlineText() + ", ended it: " + describeEnd(status);
}

std::string ExtensionProcess::kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
  // A killed process ends at once: the deadline only bounds a process the kernel keeps.
  return "ended it: " + reap(Deadline::in(kAnswerDeadline));
}

void ExtensionProcess::stop() {
  if (!isRunning()) return;
  bool killed = false;
  std::string ended = reap(Deadline::in(kAnswerDeadline), &killed);
  if (killed) {
    reportDiagnostic("the widget extension did not end within " + deadlineText() +
                     " of the end of its input; ended it: " + ended);
  }
}

}  // namespace activitykit::detail
