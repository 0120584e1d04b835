// The process clock: the one source of "now" and of every timed wait.
//
// It keeps two readings. The wall clock (now(), a Date) is the device's date: what a person or the
// network sets, so it may step forward or back; dates that are shown, stored or shared come from
// it. The uptime (uptime(), an Uptime) is elapsed time on a monotonic clock that never steps;
// every wait for a span of time (sleeps, timed waits, delayed work, script timers) is measured on
// it, so a step of the wall clock neither ends a wait early nor holds it up.
//
// By default both follow the system's clocks. Tests fix them and advance them by hand; while
// fixed, sleeps and timed waits end only when the uptime is advanced past their deadline, so no
// test waits in real time. All functions are thread-safe.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/foundation/date.h"

namespace foundation {

// A point of elapsed time: seconds since an arbitrary origin (fixed for the process), on a clock
// that only moves forward. Only differences and order mean anything; it is no date. Kept in whole
// nanoseconds, so that spans added up (ten steps of 0.1 s) land exactly where one span of their
// sum (1 s) does; a span too long to count (an infinite one among them), or one that is not a
// number, ends at the farthest point: a wait for it lasts until its condition holds.
class Uptime {
 public:
  constexpr Uptime() = default;
  static constexpr Uptime fromSeconds(double seconds) { return Uptime().addingSeconds(seconds); }

  constexpr double seconds() const { return static_cast<double>(nanoseconds_) / 1e9; }
  constexpr Uptime addingSeconds(double seconds) const {
    constexpr int64_t kFarthest = INT64_MAX / 2;  // far beyond any process's life, no overflow
    double nanoseconds = seconds * 1e9;
    if (!(nanoseconds == nanoseconds) || nanoseconds >= static_cast<double>(kFarthest)) {
      return Uptime(kFarthest);
    }
    if (nanoseconds <= -static_cast<double>(kFarthest)) return Uptime(-kFarthest);
    int64_t span = static_cast<int64_t>(nanoseconds + (nanoseconds < 0 ? -0.5 : 0.5));
    int64_t sum = nanoseconds_ + span;
    return Uptime(sum > kFarthest ? kFarthest : sum < -kFarthest ? -kFarthest : sum);
  }
  // Seconds from `earlier` to this point (negative when `earlier` is later).
  constexpr double secondsSince(Uptime earlier) const {
    return static_cast<double>(nanoseconds_ - earlier.nanoseconds_) / 1e9;
  }

  constexpr bool operator==(const Uptime& other) const = default;
  constexpr auto operator<=>(const Uptime& other) const = default;

 private:
  constexpr explicit Uptime(int64_t nanoseconds) : nanoseconds_(nanoseconds) {}
  int64_t nanoseconds_ = 0;
};

class Clock {
 public:
  // The wall clock: the device's current date.
  static Date now();
  // The monotonic reading: elapsed time, for deadlines and waits.
  static Uptime uptime();

  // Blocks the calling thread until `seconds` of elapsed time have passed.
  static void sleepFor(double seconds);
  // Blocks until `ready` answers true (checked whenever notifyAll() is called or the clock
  // moves) or the uptime reaches `deadline`. Answers `ready`'s last answer.
  static bool waitUntil(Uptime deadline, const std::function<bool()>& ready);
  // Wakes waitUntil() callers so they check their condition again.
  static void notifyAll();

  static bool isFixed();

  // The wake-up point of one waiting thread. wakeUp() ends the wait of that thread only; a move
  // of the clock (fixing, advancing, stepping the wall clock, back to real time) ends every
  // waiter's wait so it checks its deadline again. Any thread may call wakeUp(); one thread at a
  // time waits.
  class Waiter {
   public:
    Waiter();
    ~Waiter();
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    // Blocks until `ready` answers true (checked on each wakeUp() and each move of the clock) or
    // the uptime reaches `deadline`. Answers `ready`'s last answer.
    bool waitUntil(Uptime deadline, const std::function<bool()>& ready);
    void wakeUp();

   private:
    friend class Clock;
    struct State;
    State* state_;
  };

  // How many times a thread has begun to wait on the fixed clock: a test that drives a
  // sleeping thread advances the clock once per wait, never ahead of it.
  static uint64_t fixedWaitsForTesting();

  // Fixes the wall clock at `date`, and the uptime where it reads at this moment (or where it
  // was fixed already).
  static void fixForTesting(Date date);
  // Moves both readings forward by `seconds`, fixing them first at their readings if they run.
  static void advanceForTesting(double seconds);
  // Moves the wall clock alone by `seconds`, forward or back, as a person or the network sets
  // the device's time; the uptime stays. Fixes both first if they run.
  static void stepWallClockForTesting(double seconds);
  // Both readings follow the system's clocks again.
  static void useSystemClockForTesting();

 private:
  // Ends every wait so that it checks its deadline against the readings that now hold.
  static void clockMoved();
  // Fixes the clock if it runs, lets `move` change the fixed readings, then tells every waiter.
  static void moveFixed(const std::function<void(Date& now, Uptime& uptime)>& move);
};

}  // namespace foundation
