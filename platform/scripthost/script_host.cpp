#include "platform/scripthost/script_host.h"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/clock.h"

namespace scripthost {

// What the script thread and the posting threads share. The context is made, used and destroyed
// by the queue's work only.
struct ScriptHost::State : std::enable_shared_from_this<ScriptHost::State> {
  ScriptHost::Options options;
  std::mutex mutex;
  std::condition_variable settled;
  bool stopping = false;
  size_t timers = 0;
  uint64_t settles = 0;  // jobs and timer wake-ups that have run
  int pendingToken = 0;
  bool ended = false;  // the context is gone
  // The script thread; it ends when the state goes.
  std::unique_ptr<dispatch::SerialQueue> queue;
  // Script thread only.
  std::unique_ptr<ScriptContext> context;
  std::optional<foundation::Uptime> wakeAt;  // the earliest timer wake-up posted and not yet run

  // A timer set for later: what only the host knows of (queued jobs, unsettled promises and due
  // timers are the dispatch layer's outstanding work).
  bool pendingLocked() const { return !ended && timers > 0; }

  void post(ScriptJob job) {
    // Under the lock, so that nothing is queued behind the context's teardown.
    std::lock_guard lock(mutex);
    if (stopping) return;
    queue->async([self = shared_from_this(), job = std::move(job)] {
      self->context->runDueTimers(foundation::Clock::uptime());
      job(*self->context);
      self->settle();
    });
  }

  // After each job or timer wake-up: post a wake-up for the earliest timer unless one is due by
  // then already, and publish the counts. The wake-up is delayed work of the script thread's
  // queue, so a timer that has fallen due keeps the dispatch layer from being idle.
  void settle() {
    auto deadline = context->nextTimerDeadline();
    if (deadline && (!wakeAt || *deadline < *wakeAt)) {
      wakeAt = deadline;
      // Weak: a wake-up due after the host has stopped finds nothing to do.
      queue->asyncAfter(*deadline, [weak = weak_from_this(), at = *deadline] {
        auto self = weak.lock();
        if (!self || !self->context) return;
        if (self->wakeAt == at) self->wakeAt.reset();
        self->context->runDueTimers(foundation::Clock::uptime());
        self->settle();
      });
    }
    bool lastTimerGone = false;
    {
      std::lock_guard lock(mutex);
      size_t before = timers;
      timers = context->pendingTimerCount();
      ++settles;
      lastTimerGone = before > 0 && timers == 0;
    }
    settled.notify_all();
    // The application's loop looks again once no timer keeps it waiting.
    if (lastTimerGone && options.application) options.application->pendingWorkChanged();
  }
};

std::shared_ptr<ScriptHost> ScriptHost::start(Options options) {
  auto state = std::make_shared<State>();
  state->options = std::move(options);
  state->queue = std::make_unique<dispatch::SerialQueue>("scripthost.script");
  std::shared_ptr<ScriptHost> host(new ScriptHost(state));
  if (state->options.appContext) state->options.appContext->setEventSink(host);
  if (state->options.application) {
    // A timer set for later keeps the application running.
    std::weak_ptr<State> weak = state;
    state->pendingToken = state->options.application->addPendingWorkSource([weak] {
      auto s = weak.lock();
      if (!s) return false;
      std::lock_guard lock(s->mutex);
      return s->pendingLocked();
    });
  }
  std::weak_ptr<State> weak = state;
  state->queue->async([weak] {
    auto s = weak.lock();
    if (!s) return;
    ScriptContext::Options contextOptions;
    contextOptions.appContext = s->options.appContext;
    contextOptions.log = s->options.log;
    contextOptions.error = s->options.error;
    contextOptions.post = [weak](ScriptJob job) {
      if (auto s = weak.lock()) s->post(std::move(job));
    };
    s->context = std::make_unique<ScriptContext>(std::move(contextOptions));
  });
  return host;
}

ScriptHost::ScriptHost(std::shared_ptr<State> state) : state_(std::move(state)) {}

ScriptHost::~ScriptHost() {
  stop();
  if (state_->options.application) {
    state_->options.application->removePendingWorkSource(state_->pendingToken);
  }
}

void ScriptHost::stop() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    state_->stopping = true;
    // The context goes on the script thread, after the work queued now.
    state_->queue->async([state = state_] {
      state->context.reset();
      {
        std::lock_guard lock(state->mutex);
        state->ended = true;
      }
      state->settled.notify_all();
    });
  }
  state_->settled.notify_all();
  if (state_->queue->isCurrent()) return;  // let go of by its own work: it ends after this job
  std::unique_lock lock(state_->mutex);
  state_->settled.wait(lock, [&] { return state_->ended; });
}

void ScriptHost::post(ScriptJob job) { state_->post(std::move(job)); }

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
      context.reportDiagnostic("cannot read the script bundle at " + path);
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
                              moduleframework::Value payload) {
  post([moduleName, eventName, payload = std::move(payload)](ScriptContext& context) {
    context.deliverEvent(moduleName, eventName, payload);
  });
}

bool ScriptHost::hasPendingWork() const {
  std::lock_guard lock(state_->mutex);
  return state_->pendingLocked();
}

void ScriptHost::waitUntilIdleForTesting() {
  for (;;) {
    uint64_t seen;
    {
      std::lock_guard lock(state_->mutex);
      seen = state_->settles;
    }
    dispatch::waitUntilIdle();
    std::unique_lock lock(state_->mutex);
    if (!state_->pendingLocked() || state_->stopping) return;
    if (state_->settles != seen) continue;  // something ran meanwhile: look again
    // Only timers set for later remain: wait until one has run (the clock must reach it).
    state_->settled.wait(lock, [&] { return state_->settles != seen || state_->stopping; });
  }
}

}  // namespace scripthost
