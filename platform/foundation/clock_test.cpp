#include "platform/foundation/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

using namespace foundation;

TEST(Date, ReferenceDateAnd1970) {
  Date d = Date::fromTimeIntervalSince1970(978307200);
  EXPECT_EQ(d.timeIntervalSinceReferenceDate(), 0);
  EXPECT_EQ(Date::fromTimeIntervalSince1970(600.25).timeIntervalSince1970(), 600.25);
  EXPECT_LT(Date::fromTimeIntervalSince1970(1), Date::fromTimeIntervalSince1970(2));
}

// Counts the checks of a waiter's condition, so a test knows where the waiter is.
struct Checks {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
  bool ready = false;
  bool check() {
    std::lock_guard lock(mutex);
    ++count;
    changed.notify_all();
    return ready;
  }
  void waitFor(int n) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return count >= n; });
  }
};

TEST(Clock, FixedClockOnlyMovesWhenAdvanced) {
  Clock::fixForTesting(Date::fromTimeIntervalSince1970(1000));
  EXPECT_EQ(Date::now().timeIntervalSince1970(), 1000);
  std::atomic<bool> woke{false};
  Checks checks;
  Uptime deadline = Clock::uptime().addingSeconds(30);
  std::thread sleeper([&] {
    Clock::waitUntil(deadline, [&] { return checks.check(); });
    woke = true;
  });
  checks.waitFor(1);  // the sleeper is surely waiting
  Clock::advanceForTesting(10);
  checks.waitFor(2);  // it has seen the move...
  Clock::notifyAll();
  checks.waitFor(3);  // ...and went on waiting after it, or it would not check again
  EXPECT_FALSE(woke);
  Clock::advanceForTesting(25);
  sleeper.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(Date::now().timeIntervalSince1970(), 1035);

  // A sleep of 5 s ends at 5 s, not before.
  Checks sleepChecks;
  std::atomic<bool> slept{false};
  std::thread napper([&] {
    Clock::waitUntil(Clock::uptime().addingSeconds(5), [&] { return sleepChecks.check(); });
    slept = true;
  });
  sleepChecks.waitFor(1);
  Clock::advanceForTesting(4.999);
  sleepChecks.waitFor(2);
  Clock::notifyAll();
  sleepChecks.waitFor(3);
  EXPECT_FALSE(slept);
  Clock::advanceForTesting(0.001);
  napper.join();
  EXPECT_TRUE(slept);

  std::thread waiter([&] {
    EXPECT_TRUE(Clock::waitUntil(Clock::uptime().addingSeconds(3600), [&] {
      std::lock_guard lock(checks.mutex);
      return checks.ready;
    }));
  });
  {
    std::lock_guard lock(checks.mutex);
    checks.ready = true;
  }
  Clock::notifyAll();
  waiter.join();
  Clock::useSystemClockForTesting();
}

TEST(Clock, TheTestHooksMoveTheReadingsTheySay) {
  Clock::useSystemClockForTesting();
  Uptime running = Clock::uptime();
  Clock::fixForTesting(Date::fromTimeIntervalSince1970(1000));
  // Fixing sets the date and holds the uptime where it read (to the next whole second).
  Uptime fixed = Clock::uptime();
  EXPECT_GE(fixed, running);
  EXPECT_LT(fixed.secondsSince(running), 60);
  Clock::fixForTesting(Date::fromTimeIntervalSince1970(50));  // the date alone moves
  EXPECT_EQ(Clock::uptime(), fixed);
  struct Move {
    void (*move)(double);
    double seconds, dateMoves, uptimeMoves;
  };
  for (Move m : {Move{Clock::advanceForTesting, 7.5, 7.5, 7.5},
                 Move{Clock::stepWallClockForTesting, -60, -60, 0},
                 Move{Clock::stepWallClockForTesting, 3600, 3600, 0}}) {
    SCOPED_TRACE(m.seconds);
    Date date = Clock::now();
    Uptime uptime = Clock::uptime();
    m.move(m.seconds);
    EXPECT_EQ(Clock::now().timeIntervalSince(date), m.dateMoves);
    EXPECT_EQ(Clock::uptime().secondsSince(uptime), m.uptimeMoves);
  }
  // A step of a running clock fixes both readings first.
  Clock::useSystemClockForTesting();
  Date before = Clock::now();
  Clock::stepWallClockForTesting(-60);
  EXPECT_TRUE(Clock::isFixed());
  EXPECT_LT(Clock::now(), before.addingTimeInterval(-59));
  Clock::useSystemClockForTesting();
  EXPECT_FALSE(Clock::isFixed());
  EXPECT_GE(Clock::now(), before);
}

// Spans added up land exactly where one span of their sum does, from any starting point, and a
// span too long to count, or not a number, ends at the farthest point without overflowing.
TEST(Clock, UptimeSpansAddUpExactly) {
  for (double start : {0.0, 0.3, 123456.789, 1e9 + 0.5}) {
    SCOPED_TRACE(start);
    Uptime origin = Uptime::fromSeconds(start);
    Uptime stepped = origin;
    for (int i = 0; i < 10; ++i) stepped = stepped.addingSeconds(0.1);
    EXPECT_EQ(stepped, origin.addingSeconds(1.0));
    EXPECT_EQ(stepped.secondsSince(origin), 1.0);
  }
  Uptime now = Uptime::fromSeconds(5);
  Uptime never = now.addingSeconds(std::numeric_limits<double>::infinity());
  EXPECT_GT(never, now.addingSeconds(1e9));  // some thirty years
  EXPECT_EQ(never.addingSeconds(1), never);  // no overflow past the farthest point
  EXPECT_EQ(now.addingSeconds(std::numeric_limits<double>::quiet_NaN()), never);
}

// Deadlines are on the uptime: a step of the wall clock, either way, wakes a waiter to check and
// ends no wait early; only elapsed time does. Both kinds of wait, as a table.
TEST(Clock, WaitsEndOnElapsedTimeWhicheverWayTheWallClockSteps) {
  Clock::fixForTesting(Date::fromTimeIntervalSince1970(3000));
  Clock::Waiter waiter;
  using Wait = std::function<bool(Uptime, const std::function<bool()>&)>;
  for (const Wait& wait : {Wait(Clock::waitUntil), Wait([&](Uptime d, const auto&ready) {
                             return waiter.waitUntil(d, ready);
                           })}) {
    for (double step : {-60.0, 60.0}) {
      SCOPED_TRACE(step);
      Checks checks;
      std::atomic<bool> ended{false};
      std::thread sleeper([&] {
        EXPECT_FALSE(wait(Clock::uptime().addingSeconds(2), [&] { return checks.check(); }));
        ended = true;
      });
      checks.waitFor(1);
      Clock::stepWallClockForTesting(step);
      checks.waitFor(2);  // it woke for the step and checked...
      Clock::advanceForTesting(1.999);
      checks.waitFor(3);  // ...and waits on: it checks again for the advance
      EXPECT_FALSE(ended);
      Clock::advanceForTesting(0.001);
      sleeper.join();
      EXPECT_TRUE(ended);
    }
  }
  Clock::useSystemClockForTesting();
}

TEST(Clock, ADeadlineBeyondTheSystemsWaitWaitsUntilReady) {
  Clock::useSystemClockForTesting();
  // 1e10 s (a delay of 1e13 ms) and infinity are beyond what the system's timed wait takes in
  // one go; the wait goes on, in steps, until the condition holds.
  for (double seconds :
       {1e10, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    std::atomic<bool> ready{false};
    std::thread waiter([&] {
      EXPECT_TRUE(
          Clock::waitUntil(Clock::uptime().addingSeconds(seconds), [&] { return ready.load(); }));
    });
    ready = true;
    Clock::notifyAll();
    waiter.join();
  }
}

TEST(Clock, AWaiterWakesAloneAndOnEveryMoveOfTheClock) {
  Clock::fixForTesting(Date::fromTimeIntervalSince1970(2000));
  Checks first, second;
  Clock::Waiter firstWaiter, secondWaiter;
  std::atomic<bool> firstDone{false};
  std::thread a([&] {
    EXPECT_TRUE(
        firstWaiter.waitUntil(Clock::uptime().addingSeconds(60), [&] { return first.check(); }));
    firstDone = true;
  });
  std::thread b([&] {
    EXPECT_FALSE(
        secondWaiter.waitUntil(Clock::uptime().addingSeconds(60), [&] { return second.check(); }));
  });
  first.waitFor(1);
  second.waitFor(1);
  // Waking the first waiter leaves the second asleep: it checks again only when the clock moves.
  {
    std::lock_guard lock(first.mutex);
    first.ready = true;
  }
  firstWaiter.wakeUp();
  a.join();
  EXPECT_TRUE(firstDone);
  Clock::advanceForTesting(1);
  second.waitFor(2);
  {
    std::lock_guard lock(second.mutex);
    EXPECT_EQ(second.count, 2);
  }
  Clock::advanceForTesting(59);  // the deadline: the second waiter ends unready
  b.join();
  Clock::useSystemClockForTesting();
}
