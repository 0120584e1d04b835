#include "platform/scripthost/script_host.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/foundation/clock.h"
#include "platform/uikit/ui_application.h"

namespace scripthost {

// What the script thread and the posting threads share. The thread owns the ScriptContext.
struct ScriptHost::State {
  ScriptHost::Options options;
  std::mutex mutex;
  std::condition_variable idleChanged;
  std::deque<ScriptJob> jobs;
  bool running = false;
  bool stopping = false;
  size_t timers = 0;
  size_t promises = 0;
  int pendingToken = 0;
  int busyToken = 0;

  bool busyLocked() const { return running || !jobs.empty(); }
  bool pendingLocked() const { return busyLocked() || timers > 0 || promises > 0; }
  void post(ScriptJob job) {
    {
      std::lock_guard lock(mutex);
      if (stopping) return;
      jobs.push_back(std::move(job));
    }
    foundation::Clock::notifyAll();
  }
};

std::shared_ptr<ScriptHost> ScriptHost::start(Options options) {
  auto state = std::make_shared<State>();
  state->options = std::move(options);
  std::shared_ptr<ScriptHost> host(new ScriptHost(state));
  if (state->options.appContext) state->options.appContext->setEventSink(host);
  if (state->options.reportsToApplication) {
    std::weak_ptr<State> weak = state;
    state->pendingToken = uikit::UIApplication::shared().addPendingWorkSource([weak] {
      auto s = weak.lock();
      if (!s) return false;
      std::lock_guard lock(s->mutex);
      return s->pendingLocked();
    });
    // Injected events wait until the script thread has run what it was given.
    state->busyToken = uikit::UIApplication::shared().addBusySource([weak] {
      auto s = weak.lock();
      if (!s) return false;
      std::lock_guard lock(s->mutex);
      return s->busyLocked();
    });
  }
  host->thread_ = std::thread(&ScriptHost::run, state);
  return host;
}

ScriptHost::ScriptHost(std::shared_ptr<State> state) : state_(std::move(state)) {}

ScriptHost::~ScriptHost() {
  stop();
  if (state_->options.reportsToApplication) {
    uikit::UIApplication::shared().removePendingWorkSource(state_->pendingToken);
    uikit::UIApplication::shared().removeBusySource(state_->busyToken);
  }
}

void ScriptHost::stop() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  foundation::Clock::notifyAll();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // let go of by its own work: the thread ends after this job
  } else {
    thread_.join();
  }
}

void ScriptHost::post(ScriptJob job) { state_->post(std::move(job)); }

void ScriptHost::run(std::shared_ptr<State> state) {
  std::weak_ptr<State> weak = state;
  ScriptContext::Options contextOptions;
  contextOptions.appContext = state->options.appContext;
  contextOptions.log = state->options.log;
  contextOptions.error = state->options.error;
  contextOptions.post = [weak](ScriptJob job) {
    if (auto s = weak.lock()) s->post(std::move(job));
  };
  ScriptContext context(std::move(contextOptions));

  for (;;) {
    auto deadline = context.nextTimerDeadline();
    // Without timers, wake up once a day at the latest: the wait ends early on new work.
    foundation::Date until =
        deadline.value_or(foundation::Clock::now().addingTimeInterval(24 * 60 * 60));
    foundation::Clock::waitUntil(until, [&] {
      std::lock_guard lock(state->mutex);
      return !state->jobs.empty() || state->stopping;
    });
    {
      std::lock_guard lock(state->mutex);
      state->running = true;
    }
    context.runDueTimers(foundation::Clock::now());
    for (;;) {
      ScriptJob job;
      {
        std::lock_guard lock(state->mutex);
        if (state->jobs.empty()) break;
        job = std::move(state->jobs.front());
        state->jobs.pop_front();
      }
      job(context);
    }
    bool done = false;
    {
      std::lock_guard lock(state->mutex);
      state->running = false;
      state->timers = context.pendingTimerCount();
      state->promises = context.unsettledPromiseCount();
      done = state->stopping && state->jobs.empty();
    }
    state->idleChanged.notify_all();
    if (done) break;
    // The jobs have run: the loop looks again, both for the end of the run and for the next
    // injected event.
    if (state->options.reportsToApplication) uikit::UIApplication::shared().wakeUp();
  }
}

void ScriptHost::loadBundle(foundation::URL url, std::function<void(ScriptContext&, bool)> done) {
  post([url = std::move(url), done = std::move(done)](ScriptContext& context) {
    std::string path = url.isFileURL() ? url.path() : url.absoluteString();
    std::ifstream file;
    std::error_code ignored;
    if (url.isFileURL() && std::filesystem::is_regular_file(path, ignored)) {
      file.open(path, std::ios::binary);
    }
    std::stringstream source;
    if (file) source << file.rdbuf();
    if (!file.is_open() || !file || file.bad()) {
      std::fprintf(stderr, "script host: cannot read the script bundle at %s\n", path.c_str());
      if (done) done(context, false);
      return;
    }
    auto evaluated = context.evaluate(source.str(), path);
    if (done) done(context, evaluated.has_value());
  });
}

void ScriptHost::deliverURL(std::string url) {
  post([url = std::move(url)](ScriptContext& context) { context.deliverURL(url); });
}

void ScriptHost::deliverEvent(const std::string& moduleName, const std::string& eventName,
                              modules::Value payload) {
  post([moduleName, eventName, payload = std::move(payload)](ScriptContext& context) {
    context.deliverEvent(moduleName, eventName, payload);
  });
}

bool ScriptHost::hasPendingWork() const {
  std::lock_guard lock(state_->mutex);
  return state_->pendingLocked();
}

void ScriptHost::waitUntilIdleForTesting() {
  std::unique_lock lock(state_->mutex);
  state_->idleChanged.wait(lock, [&] { return !state_->pendingLocked() || state_->stopping; });
}

}  // namespace scripthost
