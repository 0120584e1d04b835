#include "platform/dispatch/dispatch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace dispatch {
namespace {

// Work posted anywhere and not yet finished; isIdle() is true when it is zero. Waiters on
// `idleChanged` are woken whenever a closure finishes or main-queue work arrives.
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
  {
    std::lock_guard lock(t.mutex);
    --t.outstanding;
  }
  t.idleChanged.notify_all();
}

// The main thread is the one that ran static initialisation, unless a test adopts another.
std::atomic<std::thread::id> mainThreadId{std::this_thread::get_id()};

class MainQueue final : public Queue {
 public:
  void async(Closure work) override {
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
  const std::string& label() const override { return label_; }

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
  std::string label_ = "main";
};

MainQueue& theMainQueue() {
  static auto* q = new MainQueue;
  return *q;
}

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

}  // namespace

Queue& mainQueue() { return theMainQueue(); }

// ---- Serial queues ---------------------------------------------------------------------------

struct SerialQueue::State {
  std::string label;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Closure> queue;
  bool closing = false;
  std::thread::id threadId;
  std::thread thread;

  void run() {
    for (;;) {
      Closure work;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !queue.empty() || closing; });
        if (queue.empty()) return;
        work = std::move(queue.front());
        queue.pop_front();
      }
      work();
      work = Closure();
      workFinished();
    }
  }
};

SerialQueue::SerialQueue(std::string label) : state_(std::make_shared<State>()) {
  state_->label = std::move(label);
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

void SerialQueue::async(Closure work) {
  workPosted();
  {
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back(std::move(work));
  }
  state_->changed.notify_one();
}

const std::string& SerialQueue::label() const { return state_->label; }

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == state_->threadId; }

void runDetached(Closure work) { pool().post(std::move(work)); }

ScopedPoolHoldForTesting::ScopedPoolHoldForTesting() { pool().hold(true); }
ScopedPoolHoldForTesting::~ScopedPoolHoldForTesting() { pool().hold(false); }

// ---- Groups ---------------------------------------------------------------------------------

struct Group::State {
  std::mutex mutex;
  std::condition_variable changed;
  long count = 0;
  std::vector<std::pair<Queue*, Closure>> notifications;
};

Group::Group() : state_(std::make_shared<State>()) {}

void Group::enter() {
  std::lock_guard lock(state_->mutex);
  ++state_->count;
}

void Group::leave() {
  std::vector<std::pair<Queue*, Closure>> due;
  {
    std::lock_guard lock(state_->mutex);
    if (--state_->count > 0) return;
    state_->count = 0;  // An unbalanced leave() must not drive the count below zero.
    due.swap(state_->notifications);
  }
  state_->changed.notify_all();
  for (auto& [queue, work] : due) queue->async(std::move(work));
}

void Group::notify(Queue& queue, Closure work) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->count > 0) {
      state_->notifications.emplace_back(&queue, std::move(work));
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
  Closure work = theMainQueue().take();
  if (!work) return false;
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
      theMainQueue().waitForWork();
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
  theMainQueue().wake();
}

void RunLoop::wakeUp() { theMainQueue().wake(); }

bool isIdle() {
  auto& t = tracker();
  std::lock_guard lock(t.mutex);
  return t.outstanding == 0;
}

void waitUntilIdle() {
  bool onMain = RunLoop::isMainThread();
  for (;;) {
    if (onMain) RunLoop::main().runUntilIdle();
    auto& t = tracker();
    std::unique_lock lock(t.mutex);
    if (t.outstanding == 0) return;
    t.idleChanged.wait(lock,
                       [&] { return t.outstanding == 0 || (onMain && !theMainQueue().empty()); });
    if (t.outstanding == 0) return;
  }
}

}  // namespace dispatch
