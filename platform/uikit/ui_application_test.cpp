/*
 * Tests the window and screen against the device's settings, and UIApplicationMain's launch, event
 * delivery and ending. A recording delegate leaves launch work unfinished on other threads, so the
 * trace shows that each event waits until the app is idle and that the loop waits for a
 * pending-work source. Other cases check that an unknown delegate class answers 1, and that a
 * terminate request from another thread ends the run with its status. Each run resets the shared
 * application, which outlives every call.
 */
#include "platform/uikit/ui_application.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/device/device.h"
#include "platform/device/test_support.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/clock.h"

namespace uikit {
namespace {

using UIWindowTest = device::testing::DeviceTest;

TEST_F(UIWindowTest, MainScreenBoundsComeFromTheDeviceAndTheWindowShowsItsRootView) {
  setting("screenWidth", "320");
  setting("screenHeight", "568");
  CGRect bounds = UIScreen::main().bounds();
  // The origin is always 0,0; the size is the settings' width and height.
  EXPECT_EQ(bounds, (CGRect{{0, 0}, {320, 568}}));
  UIWindow window(bounds);
  EXPECT_TRUE(window.isHidden());
  window.setRootView(std::make_shared<UIView>());
  window.makeKeyAndVisible();
  EXPECT_TRUE(window.isKeyWindow());
  EXPECT_FALSE(window.isHidden());
  // setRootView gives the root view the window's size at origin 0,0, here 320x568.
  EXPECT_EQ(window.rootView()->frame().size, (CGSize{320, 568}));
}

// Records the application's life. Launch leaves work the app is not done with: a promise whose
// answer comes from a thread of its own, and delayed work that falls due at once. The last event
// starts work on a thread of its own that the loop knows only as a pending-work source.
struct LoopDelegate : UIApplicationDelegate {
  static inline std::mutex mutex;
  static inline std::vector<std::string> trace;
  // The pending-work source's answer: true from the activity event until the worker has finished.
  static inline std::atomic<bool> pending{false};
  // Static, because UIApplicationMain releases the delegate before it returns, and the test joins
  // these threads afterwards.
  static inline std::thread worker;
  static inline std::thread answerer;
  static void note(std::string step) {
    std::lock_guard lock(mutex);
    trace.push_back(std::move(step));
  }
  bool applicationDidFinishLaunchingWithOptions(
      UIApplication& app, const std::optional<LaunchOptions>& options) override {
    note(options ? "launch+options" : "launch");
    // The token is kept so that applicationWillTerminate can remove the source.
    token = app.addPendingWorkSource([] { return pending.load(); });
    dispatch::mainQueue().async([] { note("queued work"); });
    // The moved-in OutstandingWork keeps the app from being idle. Moving it into a local that dies
    // when the lambda ends settles it only after the note.
    answerer = std::thread([promise = dispatch::OutstandingWork()]() mutable {
      note("promise settled");
      dispatch::OutstandingWork ended = std::move(promise);
    });
    // The timer is set one second ahead, and the fixed clock is then advanced one second. It is
    // due at once, so the idle wait runs it before the first event.
    queue.asyncAfter(foundation::Clock::uptime().addingSeconds(1), [] { note("timer"); });
    foundation::Clock::advanceForTesting(1);
    return true;
  }
  bool applicationOpenURL(UIApplication&, const foundation::URL& url,
                          const OpenURLOptions&) override {
    note("open " + url.absoluteString());
    return true;
  }
  bool applicationContinueUserActivity(UIApplication&, const NSUserActivity& activity,
                                       RestorationHandler) override {
    note("continue " + activity.activityType + " " + activity.webpageURL->absoluteString());
    // Set before the worker starts, so the loop cannot find the source false before the worker has
    // run.
    pending = true;
    worker = std::thread([] {
      note("pending work done");
      pending = false;
      // The source has turned false, so the loop must look again or it could keep waiting.
      UIApplication::shared().wakeUp();
    });
    return true;
  }
  void applicationWillTerminate(UIApplication& app) override {
    note("terminate");
    // Removing the source also wakes the loop.
    app.removePendingWorkSource(token);
  }
  int token = 0;
  dispatch::SerialQueue queue{"test.timers"};
};

TEST(UIApplicationMainTest, LaunchesDeliversEventsInOrderOnceIdleAndEndsWhenNothingIsPending) {
  // A fixed clock makes advanceForTesting move time by exactly the given seconds.
  foundation::Clock::fixForTesting(foundation::Date::fromTimeIntervalSince1970(1000));
  // Repeated because the order in which the threads run varies between runs.
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    // The trace is static, so it carries over from the last run.
    LoopDelegate::trace.clear();
    runtime::ClassRegistry::shared().registerClass("Test.LoopDelegate",
                                                   [] { return std::make_shared<LoopDelegate>(); });
    auto& app = UIApplication::shared();
    // Events are delivered in the order they are added, here the link first.
    app.addEventAfterLaunch([](UIApplication& a) {
      a.delegate()->applicationOpenURL(a, *foundation::URL::make("kourtly://match/1"), {});
    });
    app.addEventAfterLaunch([](UIApplication& a) {
      a.delegate()->applicationContinueUserActivity(
          a, {NSUserActivityTypeBrowsingWeb, foundation::URL::make("https://kourtly.app/m/2")},
          nullptr);
    });
    char name[] = "kourtly";
    char* argv[] = {name, nullptr};
    int status = UIApplicationMain(1, argv, std::nullopt, "Test.LoopDelegate");
    // Joined after UIApplicationMain returns. The worker has already finished by then, because the
    // source stayed true until it did.
    LoopDelegate::worker.join();
    LoopDelegate::answerer.join();
    EXPECT_EQ(status, 0);
    // The first event waits for the promise and the timer, in whichever order they came.
    auto trace = LoopDelegate::trace;
    ASSERT_EQ(trace.size(), 8u);
    // Entries 1 to 3 arrive in any order; sorted, they read "promise settled", "queued work",
    // "timer", as expected.
    std::sort(trace.begin() + 1, trace.begin() + 4);
    EXPECT_EQ(trace,
              (std::vector<std::string>{
                  "launch", "promise settled", "queued work", "timer", "open kourtly://match/1",
                  "continue NSUserActivityTypeBrowsingWeb https://kourtly.app/m/2",
                  "pending work done", "terminate"}));
    // UIApplicationMain clears the delegate before it returns.
    EXPECT_FALSE(app.delegate());
    app.resetForTesting();
  }
  foundation::Clock::useSystemClockForTesting();
}

TEST(UIApplicationMainTest, UnknownDelegateClassIsAnErrorAndATerminateRequestSetsTheStatus) {
  char name[] = "kourtly";
  char* argv[] = {name};
  // An unregistered class answers 1 before any launch.
  EXPECT_EQ(UIApplicationMain(1, argv, std::nullopt, "No.SuchDelegate"), 1);

  struct Failing : UIApplicationDelegate {
    bool applicationDidFinishLaunchingWithOptions(UIApplication& app,
                                                  const std::optional<LaunchOptions>&) override {
      // The source stays true and registered, so only the terminate request can end the loop.
      app.addPendingWorkSource([] { return true; });  // would keep the loop for ever
      // Requested from another thread; terminateWithStatus wakes the loop, and the first request's
      // status is the one returned.
      dispatch::runDetached([] { UIApplication::shared().terminateWithStatus(3); });
      return true;
    }
  };
  runtime::ClassRegistry::shared().registerClass("Test.Failing",
                                                 [] { return std::make_shared<Failing>(); });
  EXPECT_EQ(UIApplicationMain(1, argv, std::nullopt, "Test.Failing"), 3);
  // Clears the always-true source and the terminating flag, which would otherwise end or block the
  // next run.
  UIApplication::shared().resetForTesting();

  // A terminate request ends the wait before an event, and the loop, though a promise the
  // delegate holds never settles while it lives.
  struct Stuck : UIApplicationDelegate {
    bool applicationDidFinishLaunchingWithOptions(UIApplication&,
                                                  const std::optional<LaunchOptions>&) override {
      dispatch::runDetached([] { UIApplication::shared().terminateWithStatus(4); });
      return true;
    }
    // Held while the delegate lives, so the app is never idle.
    dispatch::OutstandingWork unsettled;
  };
  runtime::ClassRegistry::shared().registerClass("Test.Stuck",
                                                 [] { return std::make_shared<Stuck>(); });
  bool delivered = false;
  UIApplication::shared().addEventAfterLaunch([&](UIApplication&) { delivered = true; });
  EXPECT_EQ(UIApplicationMain(1, argv, std::nullopt, "Test.Stuck"), 4);
  // The wait before the event ends on the terminate request, and the event is skipped.
  EXPECT_FALSE(delivered);
  UIApplication::shared().resetForTesting();
}

}  // namespace
}  // namespace uikit
