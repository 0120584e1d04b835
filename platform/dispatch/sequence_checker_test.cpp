/*
 * Tests that a SequenceChecker holds only where it was bound: a plain thread, a serial runner's
 * work on any pool thread, the main queue together with the main thread, and, after detach(), the
 * next place it is checked. A death test confirms that KOURTLY_DCHECK_ON_SEQUENCE ends the process
 * off its sequence when checks are compiled in.
 */
#include "platform/dispatch/sequence_checker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/dispatch/dispatch.h"

using namespace dispatch;

TEST(SequenceChecker, HoldsOnItsThreadAndQueueOnly) {
  SequenceChecker onThisThread;
  EXPECT_TRUE(onThisThread.calledOnValidSequence());
  bool elsewhere = true;
  std::thread([&] { elsewhere = onThisThread.calledOnValidSequence(); }).join();
  EXPECT_FALSE(elsewhere);

  // A runner's work is one sequence whatever pool thread runs it; other work is not.
  SerialRunner runner("test.checked");
  std::unique_ptr<SequenceChecker> checker;
  std::atomic<int> valid{0};
  // Made inside the runner's work, so the checker binds to the runner's queue rather than to a
  // thread.
  runner.async([&] { checker = std::make_unique<SequenceChecker>(); });
  for (int i = 0; i < 50; ++i) {
    runner.async([&] { valid += checker->calledOnValidSequence() ? 1 : 0; });
    // Unrelated pool work between the runner's tasks; all 50 checks must still pass.
    runDetached([] {});
  }
  runner.waitUntilIdle();
  EXPECT_EQ(valid, 50);
  std::promise<bool> onPool;
  runDetached([&] { onPool.set_value(checker->calledOnValidSequence()); });
  EXPECT_FALSE(onPool.get_future().get());
  EXPECT_FALSE(checker->calledOnValidSequence());

  // Main-queue work and the main thread are one sequence.
  RunLoop::adoptCurrentThreadAsMain();
  SequenceChecker onMain;
  bool inMainQueue = false;
  mainQueue().async([&] { inMainQueue = onMain.calledOnValidSequence(); });
  // Runs the queued main-queue work on this thread.
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(inMainQueue);

  // Detached, it binds to where it is next checked.
  SequenceChecker handedOver;
  handedOver.detach();
  bool there = false, thereAgain = false;
  std::thread([&] {
    there = handedOver.calledOnValidSequence();
    thereAgain = handedOver.calledOnValidSequence();
  }).join();
  EXPECT_TRUE(there && thereAgain);
  // The first check on the other thread bound it there, so the test thread now fails.
  EXPECT_FALSE(handedOver.calledOnValidSequence());
  waitUntilIdle();
}

TEST(SequenceCheckerDeathTest, AChecksOffItsSequenceEndsTheProcessWhenChecksAreOn) {
  if (!kSequenceChecksOn) GTEST_SKIP() << "sequence checks are compiled out of this build";
  // The threadsafe style starts the death test in a fresh child, because this process already runs
  // threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        SequenceChecker checker;
        std::thread([&] { KOURTLY_DCHECK_ON_SEQUENCE(checker); }).join();
      },
      "called off the sequence");
}
