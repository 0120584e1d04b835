// Dispatch: the main queue, serial queues, the shared worker pool and dispatch groups.
//
// Work is posted as a move-only Closure and runs later, never inside the posting call. The main
// queue runs only on the main thread, when its run loop is driven (RunLoop::main()). A serial
// queue runs its work one at a time in posting order, on a thread of its own. Unstructured tasks
// (runDetached) run on the shared worker pool, without priority and bound to nothing. Every
// function here is thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/closure.h"

namespace dispatch {

class Queue {
 public:
  virtual ~Queue() = default;
  virtual void async(Closure work) = 0;
  virtual const std::string& label() const = 0;
};

// The main queue. Work posted to it runs on the main thread when the run loop is driven.
Queue& mainQueue();

// A serial queue. Destroying it lets the posted work finish first.
class SerialQueue final : public Queue {
 public:
  explicit SerialQueue(std::string label);
  ~SerialQueue() override;
  void async(Closure work) override;
  const std::string& label() const override;
  // True when the calling thread is running this queue's work.
  bool isCurrent() const;

 private:
  struct State;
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

// A dispatch group: counts entered work; notify() posts its closure once the count is zero.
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

// True when no queue, no serial queue and no pool thread has work queued or running.
bool isIdle();
// Runs main-queue work on the calling (main) thread and waits for the pool and the serial queues
// until everything is idle: the end of the application loop, and tests.
void waitUntilIdle();

}  // namespace dispatch
