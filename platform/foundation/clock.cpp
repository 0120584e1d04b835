#include "platform/foundation/clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>

namespace foundation {
namespace {

struct ClockState {
  std::mutex mutex;
  std::condition_variable changed;
  bool fixed = false;
  Date fixedNow;
  Uptime fixedUptime;
  // Bumped by notifyAll() so that waiters notice a wake-up that happened while they checked.
  uint64_t generation = 0;
  uint64_t fixedWaits = 0;
};

ClockState& state() {
  static ClockState* s = new ClockState;  // Never destroyed: used by threads until exit.
  return *s;
}

Date systemNow() {
  using namespace std::chrono;
  double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
  return Date::fromTimeIntervalSince1970(seconds);
}

Uptime systemUptime() {
  using namespace std::chrono;
  return Uptime::fromSeconds(duration<double>(steady_clock::now().time_since_epoch()).count());
}

Date nowLocked(ClockState& s) { return s.fixed ? s.fixedNow : systemNow(); }
Uptime uptimeLocked(ClockState& s) { return s.fixed ? s.fixedUptime : systemUptime(); }

// Fixes both readings where they are, if they run. The uptime is fixed at the next whole second
// (a step forward of under a second, which wakes every waiter like any move), so that a test
// starts from the same fraction on every run.
void fixLocked(ClockState& s) {
  if (s.fixed) return;
  s.fixed = true;
  s.fixedNow = systemNow();
  s.fixedUptime = Uptime::fromSeconds(std::ceil(systemUptime().seconds()));
}

// The longest single sleep of a real-time wait; a longer (or infinite) wait sleeps again.
constexpr double kLongestSleep = 24 * 60 * 60;

// The waiters, told of each move of the clock. Its own lock: a waiter reads the clock while it
// holds its own lock, and a move takes each waiter's lock after it has let go of the clock's.
struct WaiterRegistry {
  std::mutex mutex;
  std::set<Clock::Waiter*> waiters;
};

WaiterRegistry& registry() {
  static auto* r = new WaiterRegistry;  // Never destroyed, like the clock's state.
  return *r;
}

void tellWaitersTheClockMoved();

}  // namespace

struct Clock::Waiter::State {
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t generation = 0;

  void bump() {
    {
      std::lock_guard lock(mutex);
      ++generation;
    }
    changed.notify_all();
  }
};

namespace {
void tellWaitersTheClockMoved() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  for (Clock::Waiter* waiter : r.waiters) waiter->wakeUp();
}
}  // namespace

Clock::Waiter::Waiter() : state_(new State) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.waiters.insert(this);
}

Clock::Waiter::~Waiter() {
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.waiters.erase(this);
  }
  delete state_;
}

void Clock::Waiter::wakeUp() { state_->bump(); }

bool Clock::Waiter::waitUntil(Uptime deadline, const std::function<bool()>& ready) {
  State& w = *state_;
  std::unique_lock lock(w.mutex);
  for (;;) {
    uint64_t seen = w.generation;
    lock.unlock();
    bool done = ready();
    lock.lock();
    if (done) return true;
    if (w.generation != seen) continue;  // Woken while checking: check again.
    Uptime current = Clock::uptime();
    if (current >= deadline) return false;
    if (Clock::isFixed()) {
      w.changed.wait(lock, [&] { return w.generation != seen; });
    } else {
      // Real time: sleep at most a day at once (the loop looks again), else until the deadline;
      // a deadline beyond the system's wait (an infinite one among them) waits as long as it can.
      double remaining = deadline.secondsSince(current);
      if (!(remaining < kLongestSleep)) remaining = kLongestSleep;
      w.changed.wait_for(lock, std::chrono::duration<double>(remaining),
                         [&] { return w.generation != seen; });
    }
  }
}

Date Clock::now() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return nowLocked(s);
}

Uptime Clock::uptime() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return uptimeLocked(s);
}

bool Clock::isFixed() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.fixed;
}

void Clock::sleepFor(double seconds) {
  Uptime deadline = uptime().addingSeconds(seconds);
  waitUntil(deadline, [] { return false; });
}

bool Clock::waitUntil(Uptime deadline, const std::function<bool()>& ready) {
  auto& s = state();
  std::unique_lock lock(s.mutex);
  for (;;) {
    uint64_t seen = s.generation;
    lock.unlock();
    bool done = ready();
    lock.lock();
    if (done) return true;
    if (s.generation != seen) continue;  // Woken while checking: check again.
    Uptime current = uptimeLocked(s);
    if (current >= deadline) return false;
    if (s.fixed) {
      ++s.fixedWaits;
      s.changed.wait(lock);
    } else {
      // Real time: sleep at most until the deadline; a wake-up or a switch to fixed time
      // ends the sleep early. A deadline beyond what the system's wait can express (an
      // infinite one among them) is waited for a day at a time, for as long as it takes.
      double remaining = deadline.secondsSince(current);
      if (!(remaining < kLongestSleep)) remaining = kLongestSleep;
      s.changed.wait_for(lock, std::chrono::duration<double>(remaining));
    }
  }
}

void Clock::notifyAll() {
  auto& s = state();
  {
    std::lock_guard lock(s.mutex);
    ++s.generation;
  }
  s.changed.notify_all();
}

uint64_t Clock::fixedWaitsForTesting() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.fixedWaits;
}

void Clock::clockMoved() {
  auto& s = state();
  s.changed.notify_all();
  tellWaitersTheClockMoved();
}

void Clock::fixForTesting(Date date) {
  moveFixed([&](Date& now, Uptime&) { now = date; });
}

void Clock::advanceForTesting(double seconds) {
  moveFixed([&](Date& now, Uptime& uptime) {
    now = now.addingTimeInterval(seconds);
    uptime = uptime.addingSeconds(seconds);
  });
}

void Clock::stepWallClockForTesting(double seconds) {
  moveFixed([&](Date& now, Uptime&) { now = now.addingTimeInterval(seconds); });
}

void Clock::moveFixed(const std::function<void(Date& now, Uptime& uptime)>& move) {
  auto& s = state();
  {
    std::lock_guard lock(s.mutex);
    fixLocked(s);
    move(s.fixedNow, s.fixedUptime);
    ++s.generation;
  }
  clockMoved();
}

void Clock::useSystemClockForTesting() {
  auto& s = state();
  {
    std::lock_guard lock(s.mutex);
    s.fixed = false;
    ++s.generation;
  }
  clockMoved();
}

}  // namespace foundation
