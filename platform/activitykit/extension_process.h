// The widget extension's process as the live-activity service runs it: the program on one device
// folder, one request line written to its standard input and one answer line read from its
// standard output at a time. One process serves many requests; it is started when needed and
// started again when it has ended. The process holds no descriptor of the app's but its three
// standard ones (standard error is the app's).
//
// Nothing here waits without a bound: writing a request, reading its answer and ending the
// process each end by a deadline, past which the process is killed and reaped.
//
// Not thread-safe: the drawing scheduler's runner owns an ExtensionProcess.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/foundation/clock.h"
#include "platform/foundation/error_or.h"

namespace activitykit::detail {

class ExtensionProcess {
 public:
  // How long one exchange may take (writing the request and reading its answer), and how long
  // the process may take to end once its input is closed, in seconds of the platform clock. A
  // process that takes longer is killed; a request then fails.
  static constexpr double kAnswerDeadline = 5;
  // The longest answer line taken, in bytes: a drawing of the largest request the extension
  // takes is far smaller. A process whose answer runs longer is ended and the request fails.
  static constexpr size_t kMaxAnswerLength = 64 * 1024 * 1024;

  ExtensionProcess() = default;
  ~ExtensionProcess() { stop(); }
  ExtensionProcess(const ExtensionProcess&) = delete;
  ExtensionProcess& operator=(const ExtensionProcess&) = delete;

  // Sends `line` (without its line end) to `program` run with "--device `deviceDirectory`" and
  // answers the reply line. A process of another program or device is ended first; a process
  // that has ended, or ends before it answers, is started once more for the same line. One that
  // does not take the request and answer it within the deadline, or whose answer runs past
  // kMaxAnswerLength, is ended, and the request fails.
  foundation::ErrorOr<std::string> exchange(const std::string& program,
                                            const std::string& deviceDirectory,
                                            const std::string& line);
  // Closes the process's input and waits for it to end, within the deadline: a process that
  // lingers is killed (and reported on standard error).
  void stop();
  bool isRunning() const { return pid_ > 0; }

 private:
  // The one point in time a wait must end by. Every wait of this class is bounded by one.
  class Deadline {
   public:
    static Deadline in(double seconds);
    bool passed() const;

   private:
    explicit Deadline(foundation::Uptime at) : at_(at) {}
    foundation::Uptime at_;
  };

  foundation::ErrorOr<void> start(const std::string& program, const std::string& deviceDirectory);
  // The answer, or the failure of a process that has ended (it is then reaped).
  foundation::ErrorOr<std::string> send(const std::string& line, const Deadline& deadline);
  // Closes our ends and waits for the process to end; past `deadline` it is killed. Answers how
  // it ended; when `killed` is given it is set instead of the answer saying so.
  std::string reap(const Deadline& deadline, bool* killed = nullptr);
  // Ends the process at once and reaps it.
  std::string kill();
  // Waits until the child `pid` has ended or the deadline has passed; true when it has ended
  // (its wait status is then in `status`).
  static bool waitForEnd(pid_t pid, const Deadline& deadline, int& status);
  static constexpr int kPollMilliseconds = 20;

  pid_t pid_ = -1;
  int input_ = -1;   // our end of the process's standard input
  int output_ = -1;  // our end of its standard output
  std::string program_;
  std::string deviceDirectory_;
  std::string buffered_;  // read past the last answer's line end
};

}  // namespace activitykit::detail
