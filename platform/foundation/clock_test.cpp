#include "platform/foundation/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

using namespace foundation;

TEST(Date, ReferenceDateAnd1970) {
  Date d = Date::fromTimeIntervalSince1970(978307200);
  EXPECT_EQ(d.timeIntervalSinceReferenceDate(), 0);
  EXPECT_EQ(Date::fromTimeIntervalSince1970(600.25).timeIntervalSince1970(), 600.25);
  EXPECT_LT(Date::fromTimeIntervalSince1970(1), Date::fromTimeIntervalSince1970(2));
}

TEST(Clock, FixedClockOnlyMovesWhenAdvanced) {
  Clock::fixForTesting(Date::fromTimeIntervalSince1970(1000));
  EXPECT_EQ(Date::now().timeIntervalSince1970(), 1000);
  std::atomic<bool> woke{false};
  // The deadline is fixed here rather than in the thread, so the test does not depend on when
  // the thread starts.
  Date deadline = Date::now().addingTimeInterval(30);
  std::thread sleeper([&] {
    Clock::waitUntil(deadline, [] { return false; });
    woke = true;
  });
  Clock::advanceForTesting(10);
  EXPECT_FALSE(woke);  // Not yet at the deadline; nothing in real time ends the sleep.
  Clock::advanceForTesting(25);
  sleeper.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(Date::now().timeIntervalSince1970(), 1035);
  std::thread([] { Clock::sleepFor(5); }).detach();
  Clock::advanceForTesting(3600);  // Ends the sleep whenever it started.

  std::atomic<bool> ready{false};
  std::thread waiter([&] {
    EXPECT_TRUE(
        Clock::waitUntil(Date::now().addingTimeInterval(3600), [&] { return ready.load(); }));
  });
  ready = true;
  Clock::notifyAll();
  waiter.join();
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
          Clock::waitUntil(Date::now().addingTimeInterval(seconds), [&] { return ready.load(); }));
    });
    ready = true;
    Clock::notifyAll();
    waiter.join();
  }
}
