// The process clock: the one source of "now" and of every timed wait.
//
// By default it follows the system's real-time clock. Tests fix it at a date and advance it by
// hand; while fixed, sleeps and timed waits end only when the clock is advanced past their
// deadline, so no test waits in real time. All functions are thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/foundation/date.h"

namespace foundation {

class Clock {
 public:
  static Date now();

  // Blocks the calling thread until the clock reaches now() + seconds.
  static void sleepFor(double seconds);
  // Blocks until `ready` answers true (checked whenever notifyAll() is called or the clock
  // moves) or the clock reaches `deadline`. Answers `ready`'s last answer.
  static bool waitUntil(Date deadline, const std::function<bool()>& ready);
  // Wakes waitUntil() callers so they check their condition again.
  static void notifyAll();

  static bool isFixed();

  // The wake-up point of one waiting thread. wakeUp() ends the wait of that thread only; a move
  // of the clock (fixing, advancing, back to real time) ends every waiter's wait so it checks its
  // deadline again. Any thread may call wakeUp(); one thread at a time waits.
  class Waiter {
   public:
    Waiter();
    ~Waiter();
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    // Blocks until `ready` answers true (checked on each wakeUp() and each move of the clock) or
    // the clock reaches `deadline`. Answers `ready`'s last answer.
    bool waitUntil(Date deadline, const std::function<bool()>& ready);
    void wakeUp();

   private:
    friend class Clock;
    struct State;
    State* state_;
  };

  // How many times a thread has begun to wait on the fixed clock: a test that drives a
  // sleeping thread advances the clock once per wait, never ahead of it.
  static uint64_t fixedWaitsForTesting();

  static void fixForTesting(Date date);
  static void advanceForTesting(double seconds);
  static void useSystemClockForTesting();

 private:
  // Sets the fixed date, none to follow the system's clock; it wakes every waiter.
  static void setFixedDate(std::optional<Date> date);
};

}  // namespace foundation
