#include "platform/activitykit/extension_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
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

}  // namespace

foundation::ErrorOr<void> ExtensionProcess::start(const std::string& program,
                                                  const std::string& deviceDirectory) {
  // The input is a socket so that writing to a process that has ended fails with EPIPE instead
  // of raising SIGPIPE in the app (send with MSG_NOSIGNAL). Our ends are close-on-exec, so no
  // other child inherits them and the extension sees its input end when we close it.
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
  char* argv[] = {const_cast<char*>(program.c_str()), deviceFlag.data(),
                  const_cast<char*>(deviceDirectory.c_str()), nullptr};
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

foundation::ErrorOr<std::string> ExtensionProcess::send(const std::string& line) {
  std::string request = line + "\n";
  size_t written = 0;
  while (written < request.size()) {
    ssize_t n = ::send(input_, request.data() + written, request.size() - written, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return processError("the extension ended (" + reap() + ")");
    written += static_cast<size_t>(n);
  }
  // The deadline is on the platform clock, which tests may hold; the wait for the answer looks at
  // the clock between short waits on the pipe.
  foundation::Date deadline = foundation::Clock::now().addingTimeInterval(kAnswerDeadline);
  size_t searched = 0;  // bytes of buffered_ already known to hold no line end
  for (;;) {
    auto end = buffered_.find('\n', searched);
    searched = buffered_.size();
    if (end != std::string::npos) {
      std::string answer = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return answer;
    }
    if (buffered_.size() > kMaxAnswerLength) {
      buffered_.clear();
      buffered_.shrink_to_fit();
      return processError("the extension's answer is longer than " +
                              std::to_string(kMaxAnswerLength) + " bytes (" + kill() + ")",
                          ActivityKitError::answerTooLong);
    }
    pollfd ready{output_, POLLIN, 0};
    int polled = poll(&ready, 1, kPollMilliseconds);
    if (polled < 0 && errno != EINTR) {
      return processError(std::string("cannot read the extension's answer: ") + strerror(errno) +
                          " (" + kill() + ")");
    }
    if (polled <= 0) {
      if (foundation::Clock::now() >= deadline) {
        return processError("the extension did not answer within " +
                                std::to_string(static_cast<int>(kAnswerDeadline)) + " seconds (" +
                                kill() + ")",
                            ActivityKitError::extensionLate);
      }
      continue;
    }
    char chunk[65536];
    ssize_t n = read(output_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return processError("the extension ended before it answered (" + reap() + ")");
    buffered_.append(chunk, static_cast<size_t>(n));
  }
}

foundation::ErrorOr<std::string> ExtensionProcess::exchange(const std::string& program,
                                                            const std::string& deviceDirectory,
                                                            const std::string& line) {
  if (isRunning() && (program != program_ || deviceDirectory != deviceDirectory_)) stop();
  if (isRunning()) {
    auto answer = send(line);
    // A process that was late or answered past the bound was ended for it: no second try.
    if (answer || answer.error().hasCode(ActivityKitError::extensionLate) ||
        answer.error().hasCode(ActivityKitError::answerTooLong)) {
      return answer;
    }
    // It had ended since the last request: start it again below.
  }
  TRY(start(program, deviceDirectory));
  return send(line);
}

std::string ExtensionProcess::reap() {
  closeIfOpen(input_);
  closeIfOpen(output_);
  int status = 0;
  pid_t pid = pid_;
  pid_ = -1;
  if (pid <= 0) return "not running";
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "ended";
}

std::string ExtensionProcess::kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
  return "ended it: " + reap();
}

void ExtensionProcess::stop() {
  if (isRunning()) reap();
}

}  // namespace activitykit::detail
