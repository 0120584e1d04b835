#include "platform/uikit/ui_application.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include "platform/device/device.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/diagnostics.h"
#include "platform/uikit/ui_trait_collection.h"

namespace uikit {

UIApplication& UIApplication::shared() {
  static UIApplication* application = new UIApplication;  // lives as long as the process
  return *application;
}

int UIApplication::addSource(Sources& to, std::function<bool()> source) {
  std::lock_guard lock(mutex_);
  int token = nextToken_++;
  to.emplace(token, std::move(source));
  return token;
}

void UIApplication::removeSource(Sources& from, int token) {
  {
    std::lock_guard lock(mutex_);
    from.erase(token);
  }
  wakeUp();
}

bool UIApplication::anyAnswersTrue(const Sources& sources) const {
  // Asked outside the lock: a source may take its own locks, or add and remove sources.
  std::vector<std::function<bool()>> asked;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [token, source] : sources) asked.push_back(source);
  }
  for (const auto& source : asked) {
    if (source()) return true;
  }
  return false;
}

int UIApplication::addPendingWorkSource(std::function<bool()> hasPendingWork) {
  return addSource(sources_, std::move(hasPendingWork));
}
void UIApplication::removePendingWorkSource(int token) { removeSource(sources_, token); }
bool UIApplication::hasPendingWork() const { return anyAnswersTrue(sources_); }

int UIApplication::addBusySource(std::function<bool()> isBusy) {
  return addSource(busySources_, std::move(isBusy));
}
void UIApplication::removeBusySource(int token) { removeSource(busySources_, token); }
bool UIApplication::isBusy() const { return anyAnswersTrue(busySources_); }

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
  arguments_.clear();
  sources_.clear();
  busySources_.clear();
  terminating_ = false;
  status_ = 0;
}

std::vector<InjectedEvent> injectedEventsFromArguments(const std::vector<std::string>& arguments) {
  std::vector<InjectedEvent> events;
  for (size_t i = 1; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "--open-url") {
      events.push_back({InjectedEvent::Kind::openURL, arguments[++i], {}});
    } else if (arguments[i] == "--continue-activity") {
      events.push_back({InjectedEvent::Kind::continueActivity, arguments[++i], {}});
    } else if (arguments[i] == "--set-contrast") {
      events.push_back({InjectedEvent::Kind::setContrast, {}, arguments[++i]});
    }
  }
  return events;
}

namespace {

// SIGINT and SIGTERM end the app at once, with status 0, as the system ends an app it kills:
// whatever the script thread, the queues or an extension are doing, nothing more runs, and work
// not started is dropped. The store stays consistent through its transactions. The handler only
// writes to a pipe; a watcher thread ends the process, outside signal context. It takes no lock
// on its way out (module lines are flushed as they are written), so no busy thread can hold it.
class SignalWatcher {
 public:
  SignalWatcher() {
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
    thread_ = std::thread([fd = fds_[0]] {
      char byte = 0;
      for (;;) {
        ssize_t n = read(fd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || byte == 'q') return;
        static const char kLine[] = "kourtly: signal received, ending the app\n";
        ssize_t ignored = write(STDERR_FILENO, kLine, sizeof kLine - 1);
        (void)ignored;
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

void deliver(UIApplication& application, UIApplicationDelegate& delegate,
             const InjectedEvent& event) {
  if (event.kind == InjectedEvent::Kind::setContrast) {
    if (event.contrast != "high" && event.contrast != "normal") {
      std::fprintf(stderr,
                   "kourtly: --set-contrast takes \"high\" or \"normal\", not \"%s\"; the event is "
                   "not delivered\n",
                   event.contrast.c_str());
      return;
    }
    auto switched = switchIncreaseContrast(event.contrast == "high");
    if (!switched) {
      std::fprintf(stderr, "kourtly: the contrast is not changed: %s\n",
                   switched.error().debugDescription().c_str());
    }
    return;
  }
  auto url = foundation::URL::make(event.url);
  if (!url) {
    std::fprintf(stderr, "kourtly: \"%s\" is not a URL; the event is not delivered\n",
                 event.url.c_str());
    return;
  }
  if (event.kind == InjectedEvent::Kind::openURL) {
    delegate.applicationOpenURL(application, *url, {});
  } else {
    NSUserActivity activity{NSUserActivityTypeBrowsingWeb, *url};
    delegate.applicationContinueUserActivity(application, activity, [](auto) {});
  }
}

// Runs main-queue work until the main queue is empty while no busy source is busy (or a
// terminate request), so the next injected event finds the app done with the one before.
void waitUntilReadyForEvent(UIApplication& application) {
  auto& loop = dispatch::RunLoop::main();
  for (;;) {
    if (application.isTerminating()) return;
    if (!application.isBusy()) {
      if (!loop.runUntilIdle()) return;
      continue;
    }
    loop.run([&] { return application.isTerminating() || !application.isBusy(); });
  }
}

// Runs the loop until nothing is pending anywhere, or a terminate request.
void runUntilQuiet(UIApplication& application) {
  auto& loop = dispatch::RunLoop::main();
  for (;;) {
    if (application.isTerminating()) return;
    dispatch::waitUntilIdle();
    if (application.isTerminating()) return;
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
  device::Device::selectFromArguments(argc, argv);
  auto& application = UIApplication::shared();
  application.setArguments(std::vector<std::string>(argv, argv + argc));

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
  static SignalWatcher* signals = new SignalWatcher;
  (void)signals;
  application.setDelegate(delegate);

  delegate->applicationDidFinishLaunchingWithOptions(application, std::nullopt);
  delegate->applicationDidBecomeActive(application);
  for (const auto& event : injectedEventsFromArguments(application.arguments())) {
    waitUntilReadyForEvent(application);
    if (application.isTerminating()) break;
    deliver(application, *delegate, event);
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
