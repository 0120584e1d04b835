// Dispatch: the main queue, serial queues, serial runners over the shared worker pool, delayed
// posting on the platform clock's elapsed time, and dispatch groups.
//
// Work is posted as a move-only Closure and runs later, never inside the posting call. The main
// queue runs only on the main thread, when its run loop is driven (RunLoop::main()). A serial
// queue runs its work one at a time in posting order, on a thread of its own; a serial runner does
// the same on the shared worker pool, with no thread of its own. Unstructured tasks (runDetached)
// run on the shared worker pool, without priority and bound to nothing. Every function here is
// thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/closure.h"
#include "platform/foundation/clock.h"

namespace dispatch {

class Queue {
 public:
  virtual ~Queue();
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  void async(Closure work);
  // Posts `work` once the platform clock's uptime reaches `deadline` (at once when it has), so a
  // step of the wall clock neither brings it forward nor holds it back. Until it is due it is no
  // pending work: waitUntilIdle() does not wait for it.
  void asyncAfter(foundation::Uptime deadline, Closure work);
  const std::string& label() const;
  // True when the calling thread is running this queue's work.
  bool isCurrent() const;

  // What posting needs, shared by the queue and whoever posts to it later (a group's
  // notification, a delayed post), so that these never reach a destroyed queue.
  struct Core;

 protected:
  explicit Queue(std::shared_ptr<Core> core);

 private:
  friend class Group;
  std::shared_ptr<Core> core_;
};

// The main queue. Work posted to it runs on the main thread when the run loop is driven.
Queue& mainQueue();

// A serial queue on a thread of its own. Destroying it lets the posted work finish first; work
// that reaches it afterwards (a group's notification, a delayed post) is dropped.
class SerialQueue final : public Queue {
 public:
  explicit SerialQueue(std::string label);
  ~SerialQueue() override;

 private:
  struct State;
  explicit SerialQueue(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

// A serial runner: its work runs one at a time, in posting order, as tasks on the shared worker
// pool. It has no thread of its own; work posted before it is destroyed, and work that reaches
// it afterwards, still runs.
class SerialRunner final : public Queue {
 public:
  explicit SerialRunner(std::string label);
  ~SerialRunner() override;
  // Blocks until every piece of work posted so far (and what it posts here) has finished. Not
  // from the runner's own work.
  void waitUntilIdle();

 private:
  struct State;
  explicit SerialRunner(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

// Starts an unstructured task on the shared worker pool and returns at once.
void runDetached(Closure work);

// While one lives, the worker pool starts no task (tasks already running go on); queued tasks
// start once it is gone. Lets a test make "the task has not run yet" certain.
class ScopedPoolHoldForTesting {
 public:
  ScopedPoolHoldForTesting();
  ~ScopedPoolHoldForTesting();
  ScopedPoolHoldForTesting(const ScopedPoolHoldForTesting&) = delete;
  ScopedPoolHoldForTesting& operator=(const ScopedPoolHoldForTesting&) = delete;
};

// Work that is outstanding though no closure stands for it yet: a promise whose answer is still
// to come from another thread. While one is held, isIdle() is false and waitUntilIdle() waits, as
// for a closure that is queued. It ends when destroyed or moved from; move-only.
class OutstandingWork {
 public:
  OutstandingWork();
  ~OutstandingWork();
  OutstandingWork(OutstandingWork&& other) noexcept;
  OutstandingWork& operator=(OutstandingWork&& other) noexcept;
  OutstandingWork(const OutstandingWork&) = delete;
  OutstandingWork& operator=(const OutstandingWork&) = delete;

 private:
  void end();
  bool held_ = true;
};

// A dispatch group: counts entered work; notify() posts its closure once the count is zero. A
// notification keeps what posting to its queue needs, so the queue may go first.
class Group {
 public:
  Group();
  void enter();
  void leave();
  // Posts `work` to `queue` when every enter() has been matched by a leave() (at once when none
  // is outstanding). Notifications are one-shot.
  void notify(Queue& queue, Closure work);
  // Blocks until the count is zero.
  void wait();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The main thread's run loop, which drains the main queue.
class RunLoop {
 public:
  static RunLoop& main();
  // Marks the calling thread as the main thread (called once by the program's entry, or a test).
  static void adoptCurrentThreadAsMain();
  static bool isMainThread();

  // Runs main-queue work until `shouldStop` answers true (checked after each closure and on each
  // wake-up) or stop() is called. Must be called on the main thread.
  void run(const std::function<bool()>& shouldStop);
  // Runs the main-queue work that is queued now and what that work posts, until it is empty.
  // Answers whether any work ran.
  bool runUntilIdle();
  void stop();
  // Wakes run() so it checks shouldStop again.
  void wakeUp();
};

// The one measure of idleness: true when no queue, no serial queue, no runner and no pool thread
// has work queued or running, no delayed work has fallen due (delayed work that is not due yet
// does not count) and no OutstandingWork is held.
bool isIdle();
// Runs main-queue work on the calling (main) thread and waits for the pool and the serial queues
// until isIdle(): before each event the system delivers to the app, at the end of the
// application loop, and in tests. It stops early once `giveUp`, when given, answers true: asked
// before each wait and whenever main-queue work has run, so whoever makes it true posts to the
// main queue to be heard.
void waitUntilIdle(const std::function<bool()>& giveUp = nullptr);

}  // namespace dispatch
