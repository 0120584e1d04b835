#include "platform/uikit/ui_application.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/diagnostics.h"

namespace uikit {

UIApplication& UIApplication::shared() {
  static UIApplication* application = new UIApplication;  // lives as long as the process
  return *application;
}

int UIApplication::addPendingWorkSource(std::function<bool()> hasPendingWork) {
  std::lock_guard lock(mutex_);
  int token = nextToken_++;
  sources_.emplace(token, std::move(hasPendingWork));
  return token;
}

void UIApplication::removePendingWorkSource(int token) {
  {
    std::lock_guard lock(mutex_);
    sources_.erase(token);
  }
  wakeUp();
}

bool UIApplication::hasPendingWork() const {
  // Asked outside the lock: a source may take its own locks, or add and remove sources.
  std::vector<std::function<bool()>> asked;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [token, source] : sources_) asked.push_back(source);
  }
  for (const auto& source : asked) {
    if (source()) return true;
  }
  return false;
}

void UIApplication::addEventAfterLaunch(SystemEvent event) {
  eventsAfterLaunch_.push_back(std::move(event));
}

void UIApplication::wakeUp() {
  // An empty closure makes the loop (and an idle wait) look again.
  dispatch::mainQueue().async([] {});
  dispatch::RunLoop::main().wakeUp();
}

void UIApplication::terminateWithStatus(int status) {
  {
    std::lock_guard lock(mutex_);
    if (terminating_) return;
    terminating_ = true;
    status_ = status;
  }
  wakeUp();
}

bool UIApplication::isTerminating() const {
  std::lock_guard lock(mutex_);
  return terminating_;
}

int UIApplication::terminationStatus() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void UIApplication::resetForTesting() {
  std::lock_guard lock(mutex_);
  delegate_.reset();
  eventsAfterLaunch_.clear();
  sources_.clear();
  terminating_ = false;
  status_ = 0;
}

namespace {

// Writes `line` on standard error without ever waiting for a reader: a file takes it at once; a
// pipe, a terminal or another device gets it through a descriptor of its own that does not block
// (the shared one keeps its flags, which other processes see too); a socket through a send that
// does not wait. A line that cannot be written at once, whole, is dropped.
void writeWithoutWaiting(const std::string& line) {
  struct stat target;
  if (fstat(STDERR_FILENO, &target) != 0) return;
  if (S_ISREG(target.st_mode)) {
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
    return;
  }
  if (S_ISSOCK(target.st_mode)) {
    ssize_t ignored = send(STDERR_FILENO, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    (void)ignored;
    return;
  }
  // A pipe nobody reads any more refuses the open (ENXIO), so no SIGPIPE comes either.
  int own = open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own < 0) return;
  ssize_t ignored = write(own, line.data(), line.size());
  (void)ignored;
  close(own);
}

// SIGINT and SIGTERM end the app at once, with status 0, as the system ends an app it kills:
// whatever the script thread, the queues or an extension are doing, nothing more runs, and work
// not started is dropped. The store stays consistent through its transactions. The handler only
// writes to a pipe; a watcher thread ends the process, outside signal context. It takes no lock
// on its way out (module lines are flushed as they are written), so no busy thread can hold it,
// and its line never waits for standard error (a full pipe nobody reads).
class SignalWatcher {
 public:
  // `line` (a whole diagnostic line) is written on standard error as the process ends, without
  // the stream's lock.
  explicit SignalWatcher(std::string line) {
    if (pipe(fds_) != 0) return;
    fcntl(fds_[1], F_SETFL, O_NONBLOCK);
    writeEnd() = fds_[1];
    struct sigaction action = {};
    action.sa_handler = [](int) {
      char byte = 's';
      ssize_t ignored = write(writeEnd(), &byte, 1);
      (void)ignored;
    };
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousInt_);
    sigaction(SIGTERM, &action, &previousTerm_);
    thread_ = std::thread([fd = fds_[0], line = std::move(line)] {
      // A write to a pipe whose reader has gone fails here instead of ending the app by SIGPIPE.
      sigset_t pipeSignal;
      sigemptyset(&pipeSignal);
      sigaddset(&pipeSignal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
      char byte = 0;
      for (;;) {
        ssize_t n = read(fd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || byte == 'q') return;
        writeWithoutWaiting(line);
        _exit(0);
      }
    });
  }
  ~SignalWatcher() {
    if (!thread_.joinable()) return;
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
    char byte = 'q';
    ssize_t ignored = write(fds_[1], &byte, 1);
    (void)ignored;
    thread_.join();
    close(fds_[0]);
    close(fds_[1]);
  }

 private:
  static int& writeEnd() {
    static int fd = -1;
    return fd;
  }
  int fds_[2] = {-1, -1};
  struct sigaction previousInt_ = {};
  struct sigaction previousTerm_ = {};
  std::thread thread_;
};

// Runs main-queue work until the app is idle, so the next system event finds the app done with
// the one before: the main queue and the script thread have run what they were given, every
// promise of a native call has settled and no timer is due. Nothing waits once the app is ending;
// answers whether it is.
bool waitUntilIdleUnlessEnding(UIApplication& application) {
  dispatch::waitUntilIdle([&] { return application.isTerminating(); });
  return application.isTerminating();
}

// Runs the loop until nothing is pending anywhere, or a terminate request.
void runUntilQuiet(UIApplication& application) {
  auto& loop = dispatch::RunLoop::main();
  for (;;) {
    if (waitUntilIdleUnlessEnding(application)) return;
    if (!application.hasPendingWork()) {
      if (dispatch::isIdle()) return;
      continue;
    }
    loop.run([&] { return application.isTerminating() || !application.hasPendingWork(); });
  }
}

}  // namespace

int UIApplicationMain(int argc, char** argv, const std::optional<std::string>& principalClassName,
                      const std::optional<std::string>& delegateClassName) {
  dispatch::RunLoop::adoptCurrentThreadAsMain();
  auto& application = UIApplication::shared();

  if (!delegateClassName) {
    foundation::reportDiagnostic("UIKit",
                                 "UIApplicationMain: no application delegate class name was given");
    return 1;
  }
  auto delegate =
      runtime::ClassRegistry::shared().createInstanceOf<UIApplicationDelegate>(*delegateClassName);
  if (!delegate) {
    foundation::reportDiagnostic("UIKit", "UIApplicationMain: \"" + *delegateClassName +
                                              "\" is not a registered application delegate class");
    return 1;
  }
  // From here to the end of the process, also while the app winds down after its loop: a signal
  // that arrives then ends it at once too. Never destroyed.
  static SignalWatcher* signals = new SignalWatcher(
      foundation::diagnosticLine("UIKit", "signal received, ending the app") + "\n");
  (void)signals;
  application.setDelegate(delegate);

  delegate->applicationDidFinishLaunchingWithOptions(application, std::nullopt);
  delegate->applicationDidBecomeActive(application);
  std::vector<UIApplication::SystemEvent> events;
  events.swap(application.eventsAfterLaunch_);
  for (const auto& event : events) {
    if (waitUntilIdleUnlessEnding(application)) break;
    event(application);
  }
  runUntilQuiet(application);
  delegate->applicationWillResignActive(application);
  delegate->applicationWillTerminate(application);

  int status = application.terminationStatus();
  // The delegate and what it holds (the script host among it) go first, so their threads end
  // before the process does.
  application.setDelegate(nullptr);
  delegate.reset();
  dispatch::waitUntilIdle();
  return status;
}

}  // namespace uikit
