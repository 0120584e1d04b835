#include "platform/dispatch/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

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
