#include "platform/dispatch/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/foundation/clock.h"

using namespace dispatch;

TEST(Dispatch, MainQueueRunsOnlyWhenTheLoopIsDriven) {
  std::vector<int> order;
  mainQueue().async([&] {
    order.push_back(1);
    mainQueue().async([&] { order.push_back(3); });
  });
  mainQueue().async([&] { order.push_back(2); });
  EXPECT_TRUE(order.empty());
  EXPECT_TRUE(RunLoop::main().runUntilIdle());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(RunLoop::main().runUntilIdle());
}

TEST(Dispatch, SerialQueueKeepsOrderOffTheMainThread) {
  SerialQueue queue("test.serial");
  std::vector<int> order;
  std::atomic<bool> offMain{true};
  for (int i = 0; i < 100; ++i) {
    queue.async([&, i] {
      if (RunLoop::isMainThread() || !queue.isCurrent()) offMain = false;
      order.push_back(i);
    });
  }
  waitUntilIdle();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(offMain);
}

TEST(Dispatch, WaitUntilIdleFollowsWorkAcrossPoolAndMainQueue) {
  std::atomic<int> ran{0};
  std::thread::id mainRanOn;
  for (int i = 0; i < 50; ++i) {
    runDetached([&] {
      ++ran;
      runDetached([&] {
        ++ran;
        mainQueue().async([&] { mainRanOn = std::this_thread::get_id(); });
      });
    });
  }
  waitUntilIdle();
  EXPECT_EQ(ran, 100);
  EXPECT_EQ(mainRanOn, std::this_thread::get_id());
  EXPECT_TRUE(isIdle());
}

TEST(Dispatch, GroupNotifiesOnceAllLeft) {
  Group group;
  std::atomic<int> done{0};
  bool notified = false;
  for (int i = 0; i < 8; ++i) {
    group.enter();
    runDetached([&] {
      ++done;
      group.leave();
    });
  }
  group.notify(mainQueue(), [&] {
    notified = true;
    EXPECT_EQ(done, 8);
  });
  waitUntilIdle();
  EXPECT_TRUE(notified);
  bool immediate = false;
  Group empty;
  empty.notify(mainQueue(), [&] { immediate = true; });
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(immediate);
}

TEST(Dispatch, RunStopsWhenAsked) {
  int count = 0;
  for (int i = 0; i < 5; ++i) mainQueue().async([&] { ++count; });
  RunLoop::main().run([&] { return count == 3; });
  EXPECT_EQ(count, 3);
  runDetached([] { mainQueue().async([] { RunLoop::main().stop(); }); });
  RunLoop::main().run([] { return false; });
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(count, 5);
}

TEST(Dispatch, GroupOutlivesTheQueueItNotifies) {
  // The queue goes before the group's count reaches zero: the notification must neither reach
  // freed memory (AddressSanitizer catches that) nor run on a queue that is gone.
  Group group;
  group.enter();
  bool ran = false;
  {
    SerialQueue queue("test.gone");
    group.notify(queue, [&] { ran = true; });
  }
  group.leave();
  waitUntilIdle();
  EXPECT_FALSE(ran);

  // A runner has no thread to lose: its notification still runs.
  std::atomic<bool> ranOnRunner{false};
  group.enter();
  {
    SerialRunner runner("test.runner-gone");
    group.notify(runner, [&] { ranOnRunner = true; });
  }
  group.leave();
  waitUntilIdle();
  EXPECT_TRUE(ranOnRunner);
}

TEST(SerialRunner, RunsOneAtATimeInOrderOnThePool) {
  SerialRunner runner("test.runner");
  std::vector<int> order;  // written by the runner's work only
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false}, offRunner{false};
  std::set<std::thread::id> threads;
  std::mutex threadsMutex;
  for (int i = 0; i < 200; ++i) {
    // Plain tasks between the posts give the pool's threads something else to do.
    runDetached([] {});
    runner.async([&, i] {
      if (running.fetch_add(1) != 0) overlapped = true;
      if (!runner.isCurrent() || RunLoop::isMainThread()) offRunner = true;
      order.push_back(i);
      {
        std::lock_guard lock(threadsMutex);
        threads.insert(std::this_thread::get_id());
      }
      running.fetch_sub(1);
    });
  }
  runner.waitUntilIdle();
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(offRunner);
  EXPECT_FALSE(runner.isCurrent());
  waitUntilIdle();
}

TEST(SerialRunner, WorkPostedBeforeItGoesStillRuns) {
  std::atomic<int> ran{0};
  {
    ScopedPoolHoldForTesting hold;  // nothing has started when the runner goes
    SerialRunner runner("test.short-lived");
    for (int i = 0; i < 3; ++i) runner.async([&] { ++ran; });
    EXPECT_FALSE(isIdle());
  }
  waitUntilIdle();
  EXPECT_EQ(ran, 3);
}

TEST(AsyncAfter, RunsOnItsQueueWhenTheClockReachesTheDeadline) {
  using foundation::Clock;
  using foundation::Date;
  Clock::fixForTesting(Date::fromTimeIntervalSince1970(5000));
  SerialQueue queue("test.delayed");
  std::vector<std::string> ran;  // written on the queue only
  std::promise<void> markerRan, secondRan;
  queue.asyncAfter(Clock::uptime().addingSeconds(1.0), [&] { ran.push_back("1.000"); });
  queue.asyncAfter(Clock::uptime().addingSeconds(0.999), [&] {
    ran.push_back("0.999");
    markerRan.set_value();
  });
  queue.asyncAfter(Clock::uptime(), [&] { ran.push_back("now"); });  // due: posted at once

  Clock::advanceForTesting(0.999);
  markerRan.get_future().wait();
  // A due post lands behind every delayed post that had fallen due, so this check sees all the
  // clock's pass at 0.999 s posted: the 1 s post must not be among them.
  queue.asyncAfter(Clock::uptime(), [&] {
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "0.999"}));
    secondRan.set_value();
  });
  secondRan.get_future().wait();

  std::promise<void> lastRan;
  queue.asyncAfter(Clock::uptime().addingSeconds(0.001), [&] { lastRan.set_value(); });
  Clock::advanceForTesting(0.001);
  lastRan.get_future().wait();
  waitUntilIdle();
  EXPECT_EQ(ran, (std::vector<std::string>{"now", "0.999", "1.000"}));
  Clock::useSystemClockForTesting();
}

TEST(AsyncAfter, WaitsForElapsedTimeWhicheverWayTheWallClockSteps) {
  using foundation::Clock;
  using foundation::Date;
  struct Case {
    double step, delay;
  };
  for (Case c : {Case{-60, 2}, Case{60, 20}}) {
    SCOPED_TRACE(c.step);
    Clock::fixForTesting(Date::fromTimeIntervalSince1970(5000));
    SerialQueue queue("test.stepped");
    std::atomic<bool> ran{false};
    queue.asyncAfter(Clock::uptime().addingSeconds(c.delay), [&] { ran = true; });
    Clock::stepWallClockForTesting(c.step);
    EXPECT_EQ(Date::now().timeIntervalSince1970(), 5000 + c.step);
    // Delayed work that has fallen due counts as outstanding, so an idle layer shows it is not.
    waitUntilIdle();
    EXPECT_FALSE(ran);
    Clock::advanceForTesting(c.delay - 0.001);
    waitUntilIdle();
    EXPECT_FALSE(ran);
    Clock::advanceForTesting(0.001);
    waitUntilIdle();
    EXPECT_TRUE(ran);
  }
  Clock::useSystemClockForTesting();
}

TEST(Idleness, OutstandingWorkAndDelayedWorkThatIsDueKeepTheDispatchLayerBusy) {
  using foundation::Clock;
  using foundation::Date;
  RunLoop::adoptCurrentThreadAsMain();
  Clock::fixForTesting(Date::fromTimeIntervalSince1970(5000));
  waitUntilIdle();
  ASSERT_TRUE(isIdle());
  {
    OutstandingWork promise;
    EXPECT_FALSE(isIdle());
    OutstandingWork moved = std::move(promise);  // still one piece of work
    EXPECT_FALSE(isIdle());
  }
  EXPECT_TRUE(isIdle());

  // A promise answered from another thread: waitUntilIdle() waits for the answer and for the
  // work the answer posts.
  std::atomic<bool> answered{false};
  std::thread answerer([promise = OutstandingWork(), &answered]() mutable {
    mainQueue().async([&answered] { answered = true; });
    OutstandingWork ended = std::move(promise);
  });
  waitUntilIdle();
  EXPECT_TRUE(answered);
  answerer.join();

  // Delayed work is no work until it is due; from then it counts, before its thread posts it.
  SerialQueue queue("test.idle");
  std::atomic<bool> ran{false};
  queue.asyncAfter(Clock::uptime().addingSeconds(1), [&] { ran = true; });
  EXPECT_TRUE(isIdle());
  Clock::advanceForTesting(1);
  waitUntilIdle();
  EXPECT_TRUE(ran);
  Clock::useSystemClockForTesting();
}
