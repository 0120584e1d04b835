#include "platform/uikit/ui_application.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/device/device.h"
#include "platform/device/test_support.h"
#include "platform/dispatch/dispatch.h"

namespace uikit {
namespace {

TEST(InjectedEventsTest, ReadsEveryKindInCommandLineOrder) {
  auto events = injectedEventsFromArguments({"kourtly", "--device", "d", "--continue-activity",
                                             "https://a/1", "--set-contrast", "high", "--open-url",
                                             "kourtly://b", "--open-url"});
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, InjectedEvent::Kind::continueActivity);
  EXPECT_EQ(events[0].url, "https://a/1");
  EXPECT_EQ(events[1].kind, InjectedEvent::Kind::setContrast);
  EXPECT_EQ(events[1].contrast, "high");
  EXPECT_EQ(events[2].kind, InjectedEvent::Kind::openURL);
  EXPECT_EQ(events[2].url, "kourtly://b");
}

using UIWindowTest = device::testing::DeviceTest;

TEST_F(UIWindowTest, MainScreenBoundsComeFromTheDeviceAndTheWindowShowsItsRootView) {
  setting("screenWidth", "320");
  setting("screenHeight", "568");
  CGRect bounds = UIScreen::main().bounds();
  EXPECT_EQ(bounds, (CGRect{{0, 0}, {320, 568}}));
  UIWindow window(bounds);
  EXPECT_TRUE(window.isHidden());
  window.setRootView(std::make_shared<UIView>());
  window.makeKeyAndVisible();
  EXPECT_TRUE(window.isKeyWindow());
  EXPECT_FALSE(window.isHidden());
  EXPECT_EQ(window.rootView()->frame().size, (CGSize{320, 568}));
}

// Records the application's life. Its last event starts work on a thread of its own that the
// loop knows only as a pending-work source.
struct LoopDelegate : UIApplicationDelegate {
  static inline std::mutex mutex;
  static inline std::vector<std::string> trace;
  static inline std::atomic<bool> pending{false};
  static inline std::thread worker;
  static void note(std::string step) {
    std::lock_guard lock(mutex);
    trace.push_back(std::move(step));
  }
  bool applicationDidFinishLaunchingWithOptions(
      UIApplication& app, const std::optional<LaunchOptions>& options) override {
    note(options ? "launch+options" : "launch");
    token = app.addPendingWorkSource([] { return pending.load(); });
    dispatch::mainQueue().async([] { note("queued work"); });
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
    pending = true;
    worker = std::thread([] {
      note("pending work done");
      pending = false;
      UIApplication::shared().wakeUp();
    });
    return true;
  }
  void applicationWillTerminate(UIApplication& app) override {
    note("terminate");
    app.removePendingWorkSource(token);
  }
  int token = 0;
};

TEST(UIApplicationMainTest, LaunchesDeliversInjectedEventsInOrderAndEndsWhenNothingIsPending) {
  LoopDelegate::trace.clear();
  runtime::ClassRegistry::shared().registerClass("Test.LoopDelegate",
                                                 [] { return std::make_shared<LoopDelegate>(); });
  std::string dir =
      device::testing::deviceFolderIn(foundation::testing::freshTestFolder()).string();
  std::vector<std::string> args = {"kourtly",
                                   "--device",
                                   dir,
                                   "--open-url",
                                   "kourtly://match/1",
                                   "--continue-activity",
                                   "https://kourtly.app/m/2"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  int status = UIApplicationMain(static_cast<int>(argv.size()), argv.data(), std::nullopt,
                                 "Test.LoopDelegate");
  LoopDelegate::worker.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(
      LoopDelegate::trace,
      (std::vector<std::string>{"launch", "queued work", "open kourtly://match/1",
                                "continue NSUserActivityTypeBrowsingWeb https://kourtly.app/m/2",
                                "pending work done", "terminate"}));
  EXPECT_FALSE(UIApplication::shared().delegate());
  UIApplication::shared().resetForTesting();
}

TEST(UIApplicationMainTest, UnknownDelegateClassIsAnErrorAndATerminateRequestSetsTheStatus) {
  char name[] = "kourtly";
  char* argv[] = {name};
  EXPECT_EQ(UIApplicationMain(1, argv, std::nullopt, "No.SuchDelegate"), 1);

  struct Failing : UIApplicationDelegate {
    bool applicationDidFinishLaunchingWithOptions(UIApplication& app,
                                                  const std::optional<LaunchOptions>&) override {
      app.addPendingWorkSource([] { return true; });  // would keep the loop for ever
      dispatch::runDetached([] { UIApplication::shared().terminateWithStatus(3); });
      return true;
    }
  };
  runtime::ClassRegistry::shared().registerClass("Test.Failing",
                                                 [] { return std::make_shared<Failing>(); });
  EXPECT_EQ(UIApplicationMain(1, argv, std::nullopt, "Test.Failing"), 3);
  UIApplication::shared().resetForTesting();
}

}  // namespace
}  // namespace uikit
