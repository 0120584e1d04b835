// SequenceChecker: checks that an object is used only on the one sequence it lives on: the
// serial queue or serial runner whose work is running, else the calling thread (the main queue
// and the main thread are one sequence). It is bound when created, or at the first check after
// detach().
//
// KOURTLY_DCHECK_ON_SEQUENCE(checker) ends the process with a message naming the place when it
// is reached on another sequence. The check is compiled in debug builds and in sanitizer builds
// (KOURTLY_DCHECKS, set by -DKOURTLY_SANITIZE=ON); elsewhere it is nothing. The checker itself is
// thread-safe.
#pragma once

#include <mutex>
#include <thread>

namespace dispatch {

#if !defined(NDEBUG) || defined(KOURTLY_DCHECKS)
inline constexpr bool kSequenceChecksOn = true;
#else
inline constexpr bool kSequenceChecksOn = false;
#endif

// Where the calling code runs: the queue whose work it is, or else its thread.
struct Sequence {
  const void* queue = nullptr;
  std::thread::id thread;
  bool operator==(const Sequence& other) const {
    return queue || other.queue ? queue == other.queue : thread == other.thread;
  }
  static Sequence current();
};

class SequenceChecker {
 public:
  SequenceChecker() : sequence_(Sequence::current()) {}
  SequenceChecker(const SequenceChecker&) = delete;
  SequenceChecker& operator=(const SequenceChecker&) = delete;

  // True on the bound sequence (binding an unbound checker to the caller's).
  bool calledOnValidSequence() const;
  // Unbinds the checker: the next check binds it (an object made on one thread and handed to
  // the one it lives on).
  void detach();

 private:
  mutable std::mutex mutex_;
  mutable bool bound_ = true;
  mutable Sequence sequence_;
};

namespace detail {
void sequenceCheckFailed(const char* file, int line);
}  // namespace detail

}  // namespace dispatch

#if !defined(NDEBUG) || defined(KOURTLY_DCHECKS)
#define KOURTLY_DCHECK_ON_SEQUENCE(checker)                        \
  do {                                                             \
    if (!(checker).calledOnValidSequence())                        \
      ::dispatch::detail::sequenceCheckFailed(__FILE__, __LINE__); \
  } while (false)
#else
#define KOURTLY_DCHECK_ON_SEQUENCE(checker) \
  do {                                      \
  } while (false)
#endif
