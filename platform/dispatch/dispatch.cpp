#include "platform/dispatch/dispatch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/sequence_checker.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/diagnostics.h"

namespace dispatch {
namespace {

// Work posted anywhere and not yet finished; isIdle() is true when it is zero. Waiters on
// `idleChanged` are woken when it reaches zero or main-queue work arrives: what they wait for.
struct Tracker {
  std::mutex mutex;
  std::condition_variable idleChanged;
  size_t outstanding = 0;
};

Tracker& tracker() {
  static auto* t = new Tracker;  // Never destroyed: worker threads use it until exit.
  return *t;
}

void workPosted() {
  auto& t = tracker();
  std::lock_guard lock(t.mutex);
  ++t.outstanding;
}

void workFinished() {
  auto& t = tracker();
  bool idle;
  {
    std::lock_guard lock(t.mutex);
    idle = --t.outstanding == 0;
  }
  if (idle) t.idleChanged.notify_all();
}

// The main thread is the one that ran static initialisation, unless a test adopts another.
std::atomic<std::thread::id> mainThreadId{std::this_thread::get_id()};

}  // namespace

// ---- Queues ---------------------------------------------------------------------------------

struct Queue::Core {
  explicit Core(std::string label) : label(std::move(label)) {}
  virtual ~Core() = default;
  // Takes the work (it then counts as outstanding until it has run), or drops it when the queue
  // can no longer run anything.
  virtual void post(Closure work) = 0;
  virtual bool isCurrent() const = 0;
  const std::string label;
};

namespace {

// The queue whose work the calling thread is running, if any (sequence checks use it).
thread_local const Queue::Core* runningQueue = nullptr;

class ScopedRunningQueue {
 public:
  explicit ScopedRunningQueue(const Queue::Core* core) : before_(runningQueue) {
    runningQueue = core;
  }
  ~ScopedRunningQueue() { runningQueue = before_; }

 private:
  const Queue::Core* before_;
};

class MainCore final : public Queue::Core {
 public:
  MainCore() : Core("main") {}
  void post(Closure work) override {
    workPosted();
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
    }
    changed_.notify_all();
    // Taking the tracker's lock orders this wake-up after a waiter's check of the queue.
    { std::lock_guard lock(tracker().mutex); }
    tracker().idleChanged.notify_all();
  }
  bool isCurrent() const override { return RunLoop::isMainThread(); }

  // Takes the next closure, or none.
  Closure take() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return {};
    Closure work = std::move(queue_.front());
    queue_.pop_front();
    return work;
  }
  bool empty() {
    std::lock_guard lock(mutex_);
    return queue_.empty();
  }
  // Waits until work arrives or wake() is called.
  void waitForWork() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !queue_.empty() || woken_; });
    woken_ = false;
  }
  void wake() {
    {
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Closure> queue_;
  bool woken_ = false;
};

std::shared_ptr<MainCore>& mainCore() {
  // Never destroyed: work is posted to it from other threads until exit.
  static auto* core = new std::shared_ptr<MainCore>(std::make_shared<MainCore>());
  return *core;
}

class MainQueue final : public Queue {
 public:
  MainQueue() : Queue(mainCore()) {}
};

// The shared worker pool: a fixed set of threads taking unstructured tasks in posting order.
class WorkerPool {
 public:
  WorkerPool() {
    size_t count = std::max<size_t>(4, std::thread::hardware_concurrency());
    for (size_t i = 0; i < count; ++i) std::thread([this] { work(); }).detach();
  }
  void post(Closure work) {
    workPosted();
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
    }
    changed_.notify_one();
  }
  void hold(bool held) {
    {
      std::lock_guard lock(mutex_);
      holds_ += held ? 1 : -1;
    }
    changed_.notify_all();
  }

 private:
  void work() {
    for (;;) {
      Closure task;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !queue_.empty() && holds_ == 0; });
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
      task = Closure();  // Release what the task captured before it counts as finished.
      workFinished();
    }
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Closure> queue_;
  int holds_ = 0;
};

WorkerPool& pool() {
  static auto* p = new WorkerPool;
  return *p;
}

// Delayed posts: one thread waits on the platform clock's elapsed time for the earliest deadline
// and posts what is due to its queue. Work that waits here is not outstanding yet.
class DelayedPosts {
 public:
  DelayedPosts() {
    std::thread([this] { run(); }).detach();
  }
  void add(foundation::Uptime deadline, std::shared_ptr<Queue::Core> core, Closure work) {
    {
      std::lock_guard lock(mutex_);
      due_.emplace(deadline, Entry{std::move(core), std::move(work)});
      ++changes_;
    }
    waiter_.wakeUp();
  }
  // Posts work that is due already, behind the delayed posts that have fallen due.
  void postNow(Queue::Core& core, Closure work) {
    std::lock_guard lock(mutex_);
    postDueLocked();
    core.post(std::move(work));
  }
  // Posts what has fallen due now, so that it counts as outstanding at once rather than when
  // this thread next wakes.
  void postDue() {
    std::lock_guard lock(mutex_);
    postDueLocked();
  }

 private:
  struct Entry {
    std::shared_ptr<Queue::Core> core;
    Closure work;
  };
  void run() {
    for (;;) {
      foundation::Uptime next;
      uint64_t seen;
      {
        std::lock_guard lock(mutex_);
        seen = changes_;
        // With nothing waiting, look again in a day at the latest: an addition wakes it.
        next = due_.empty() ? foundation::Clock::uptime().addingSeconds(24 * 60 * 60)
                            : due_.begin()->first;
      }
      waiter_.waitUntil(next, [&] {
        std::lock_guard lock(mutex_);
        return changes_ != seen;
      });
      // Posted under the lock, so that work posted at once afterwards (postNow) lands behind
      // every post this pass finds due.
      std::lock_guard lock(mutex_);
      postDueLocked();
    }
  }
  void postDueLocked() {
    foundation::Uptime now = foundation::Clock::uptime();
    while (!due_.empty() && due_.begin()->first <= now) {
      Entry entry = std::move(due_.begin()->second);
      due_.erase(due_.begin());
      entry.core->post(std::move(entry.work));
    }
  }
  std::mutex mutex_;
  std::multimap<foundation::Uptime, Entry> due_;  // equal deadlines keep their posting order
  uint64_t changes_ = 0;
  foundation::Clock::Waiter waiter_;
};

DelayedPosts& delayedPosts() {
  static auto* d = new DelayedPosts;
  return *d;
}

}  // namespace

Queue::Queue(std::shared_ptr<Core> core) : core_(std::move(core)) {}
Queue::~Queue() = default;

void Queue::async(Closure work) { core_->post(std::move(work)); }

void Queue::asyncAfter(foundation::Uptime deadline, Closure work) {
  if (deadline <= foundation::Clock::uptime()) {
    return delayedPosts().postNow(*core_, std::move(work));
  }
  delayedPosts().add(deadline, core_, std::move(work));
}

const std::string& Queue::label() const { return core_->label; }

bool Queue::isCurrent() const { return core_->isCurrent(); }

Queue& mainQueue() {
  static auto* q = new MainQueue;
  return *q;
}

// ---- Serial queues ---------------------------------------------------------------------------

struct SerialQueue::State final : Queue::Core {
  using Core::Core;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Closure> queue;
  bool closing = false;
  bool closed = false;  // the thread has ended: nothing runs any more
  std::thread::id threadId;
  std::thread thread;

  void post(Closure work) override {
    {
      std::lock_guard lock(mutex);
      if (closed) return;  // the thread has ended: the work is dropped
      workPosted();
      queue.push_back(std::move(work));
    }
    changed.notify_one();
  }
  bool isCurrent() const override { return std::this_thread::get_id() == threadId; }

  void run() {
    ScopedRunningQueue running(this);
    for (;;) {
      Closure work;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !queue.empty() || closing; });
        if (queue.empty()) {
          closed = true;
          return;
        }
        work = std::move(queue.front());
        queue.pop_front();
      }
      work();
      work = Closure();
      workFinished();
    }
  }
};

SerialQueue::SerialQueue(std::string label)
    : SerialQueue(std::make_shared<State>(std::move(label))) {}

SerialQueue::SerialQueue(std::shared_ptr<State> state) : Queue(state), state_(std::move(state)) {
  state_->thread = std::thread([state = state_] { state->run(); });
  state_->threadId = state_->thread.get_id();
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
  }
  state_->changed.notify_all();
  if (std::this_thread::get_id() == state_->threadId) {
    state_->thread.detach();  // Destroyed by its own work: the thread ends after it.
  } else {
    state_->thread.join();
  }
}

// ---- Serial runners --------------------------------------------------------------------------

struct SerialRunner::State final : Queue::Core, std::enable_shared_from_this<SerialRunner::State> {
  using Core::Core;
  std::mutex mutex;
  std::condition_variable idle;
  std::deque<Closure> tasks;
  bool draining = false;  // a pool task works through `tasks`
  size_t unfinished = 0;  // posted and not yet finished

  void post(Closure work) override {
    {
      std::lock_guard lock(mutex);
      tasks.push_back(std::move(work));
      ++unfinished;
      if (draining) return;
      draining = true;
    }
    pool().post([self = shared_from_this()] { self->drain(); });
  }
  bool isCurrent() const override { return runningQueue == this; }

  void drain() {
    ScopedRunningQueue running(this);
    for (;;) {
      Closure next;
      {
        std::lock_guard lock(mutex);
        if (tasks.empty()) {
          draining = false;
          return;
        }
        next = std::move(tasks.front());
        tasks.pop_front();
      }
      next();
      next = Closure();  // What the work captured goes before it counts as finished.
      {
        std::lock_guard lock(mutex);
        --unfinished;
      }
      idle.notify_all();
    }
  }
};

SerialRunner::SerialRunner(std::string label)
    : SerialRunner(std::make_shared<State>(std::move(label))) {}

SerialRunner::SerialRunner(std::shared_ptr<State> state) : Queue(state), state_(std::move(state)) {}

SerialRunner::~SerialRunner() = default;

void SerialRunner::waitUntilIdle() {
  std::unique_lock lock(state_->mutex);
  state_->idle.wait(lock, [&] { return state_->unfinished == 0; });
}

void runDetached(Closure work) { pool().post(std::move(work)); }

ScopedPoolHoldForTesting::ScopedPoolHoldForTesting() { pool().hold(true); }
ScopedPoolHoldForTesting::~ScopedPoolHoldForTesting() { pool().hold(false); }

// ---- Outstanding work -------------------------------------------------------------------------

OutstandingWork::OutstandingWork() { workPosted(); }
OutstandingWork::~OutstandingWork() { end(); }
OutstandingWork::OutstandingWork(OutstandingWork&& other) noexcept : held_(other.held_) {
  other.held_ = false;
}
OutstandingWork& OutstandingWork::operator=(OutstandingWork&& other) noexcept {
  if (this != &other) {
    end();
    held_ = other.held_;
    other.held_ = false;
  }
  return *this;
}
void OutstandingWork::end() {
  if (!held_) return;
  held_ = false;
  workFinished();
}

// ---- Groups ---------------------------------------------------------------------------------

struct Group::State {
  std::mutex mutex;
  std::condition_variable changed;
  long count = 0;
  std::vector<std::pair<std::shared_ptr<Queue::Core>, Closure>> notifications;
};

Group::Group() : state_(std::make_shared<State>()) {}

void Group::enter() {
  std::lock_guard lock(state_->mutex);
  ++state_->count;
}

void Group::leave() {
  std::vector<std::pair<std::shared_ptr<Queue::Core>, Closure>> due;
  {
    std::lock_guard lock(state_->mutex);
    if (--state_->count > 0) return;
    state_->count = 0;  // An unbalanced leave() must not drive the count below zero.
    due.swap(state_->notifications);
  }
  state_->changed.notify_all();
  for (auto& [core, work] : due) core->post(std::move(work));
}

void Group::notify(Queue& queue, Closure work) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->count > 0) {
      state_->notifications.emplace_back(queue.core_, std::move(work));
      return;
    }
  }
  queue.async(std::move(work));
}

void Group::wait() {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->count == 0; });
}

// ---- The main run loop ----------------------------------------------------------------------

RunLoop& RunLoop::main() {
  static RunLoop loop;
  return loop;
}

void RunLoop::adoptCurrentThreadAsMain() { mainThreadId = std::this_thread::get_id(); }

bool RunLoop::isMainThread() { return std::this_thread::get_id() == mainThreadId.load(); }

namespace {
std::atomic<bool> stopRequested{false};

bool runOne() {
  Closure work = mainCore()->take();
  if (!work) return false;
  ScopedRunningQueue running(mainCore().get());
  work();
  work = Closure();
  workFinished();
  return true;
}
}  // namespace

void RunLoop::run(const std::function<bool()>& shouldStop) {
  stopRequested = false;
  while (!stopRequested && !shouldStop()) {
    if (!runOne()) {
      if (stopRequested || shouldStop()) break;
      mainCore()->waitForWork();
    }
  }
  stopRequested = false;
}

bool RunLoop::runUntilIdle() {
  bool ran = false;
  while (runOne()) ran = true;
  return ran;
}

void RunLoop::stop() {
  stopRequested = true;
  mainCore()->wake();
}

void RunLoop::wakeUp() { mainCore()->wake(); }

bool isIdle() {
  delayedPosts().postDue();
  auto& t = tracker();
  std::lock_guard lock(t.mutex);
  return t.outstanding == 0;
}

void waitUntilIdle(const std::function<bool()>& giveUp) {
  bool onMain = RunLoop::isMainThread();
  for (;;) {
    if (onMain) RunLoop::main().runUntilIdle();
    if (giveUp && giveUp()) return;
    // Delayed work that fell due while this waited counts as well: look again once the rest is
    // done.
    delayedPosts().postDue();
    auto& t = tracker();
    std::unique_lock lock(t.mutex);
    if (t.outstanding == 0) return;
    t.idleChanged.wait(lock,
                       [&] { return t.outstanding == 0 || (onMain && !mainCore()->empty()); });
  }
}

}  // namespace dispatch

namespace dispatch {

Sequence Sequence::current() {
  if (runningQueue) return {runningQueue, {}};
  if (RunLoop::isMainThread()) return {mainCore().get(), {}};
  return {nullptr, std::this_thread::get_id()};
}

bool SequenceChecker::calledOnValidSequence() const {
  Sequence here = Sequence::current();
  std::lock_guard lock(mutex_);
  if (!bound_) {
    sequence_ = here;
    bound_ = true;
  }
  return sequence_ == here;
}

void SequenceChecker::detach() {
  std::lock_guard lock(mutex_);
  bound_ = false;
}

namespace detail {
void sequenceCheckFailed(const char* file, int line) {
  foundation::reportDiagnostic("Dispatch", std::string(file) + ":" + std::to_string(line) +
                                               ": called off the sequence the object lives on");
  std::abort();
}
}  // namespace detail

}  // namespace dispatch
