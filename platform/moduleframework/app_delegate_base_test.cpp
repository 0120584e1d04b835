/*
 * Tests the delegate's fan-outs with scripted subscribers registered after the framework's own,
 * checking call order, how answers combine, and when the continue-user-activity handler fires, by
 * calling each subscriber's kept handler at moments the test chooses.
 */
#include "platform/moduleframework/app_delegate_base.h"

#include <gtest/gtest.h>

namespace moduleframework {
namespace {

using uikit::RestorableObjects;
using uikit::RestorationHandler;

// A subscriber with a fixed answer (or none: not implemented) that records what it was asked
// and, for a continued activity, keeps its handler so the test decides when to call it.
struct Scripted : AppDelegateSubscriber {
  Scripted(std::vector<std::string>& trace, std::string name, std::optional<bool> answer)
      : trace(trace), name(std::move(name)), answer(answer) {}
  std::optional<bool> applicationDidFinishLaunchingWithOptions(
      uikit::UIApplication&, const std::optional<uikit::LaunchOptions>& options) override {
    // A nullopt answer makes each callback report not implemented and record nothing, so such
    // subscribers never appear in the trace.
    if (!answer) return std::nullopt;
    trace.push_back(name + ".launch" + (options ? "+options" : ""));
    return false;
  }
  std::optional<bool> applicationOpenURL(uikit::UIApplication&, const foundation::URL& url,
                                         const uikit::OpenURLOptions&) override {
    if (!answer) return std::nullopt;
    trace.push_back(name + ".open " + url.absoluteString());
    return answer;
  }
  std::optional<bool> applicationContinueUserActivity(uikit::UIApplication&,
                                                      const uikit::NSUserActivity&,
                                                      RestorationHandler handler) override {
    if (!answer) return std::nullopt;
    trace.push_back(name + ".continue");
    kept = std::move(handler);
    return answer;
  }
  std::vector<std::string>& trace;
  std::string name;
  std::optional<bool> answer;
  RestorationHandler kept;
};

class AppDelegateFanOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resetting before construction makes the constructor run the load step again, so each test
    // starts with only the framework's subscriber and the catalog's.
    resetFrameworkLoadForTesting();
    delegate = std::make_shared<AppDelegateBase>();  // registers the framework's own subscriber
  }
  void TearDown() override { resetFrameworkLoadForTesting(); }
  // Registered after the load step, so scripted subscribers always follow the framework's own in
  // fan-out order.
  std::shared_ptr<Scripted> add(std::string name, std::optional<bool> answer) {
    auto s = std::make_shared<Scripted>(trace, std::move(name), answer);
    SubscriberRegistry::shared().registerSubscriber(s);
    return s;
  }
  uikit::UIApplication& app = uikit::UIApplication::shared();
  std::vector<std::string> trace;
  std::shared_ptr<AppDelegateBase> delegate;
  foundation::URL url = *foundation::URL::make("kourtly://match/1");
};

TEST_F(AppDelegateFanOutTest, LaunchAsksEveryImplementingSubscriberInOrderAndAnswersTrue) {
  add("a", false);
  add("skip", std::nullopt);
  add("b", true);
  // Both calls answer true although every scripted launch answer is false or absent; skip never
  // reaches the trace.
  EXPECT_TRUE(delegate->applicationDidFinishLaunchingWithOptions(app, std::nullopt));
  EXPECT_TRUE(
      delegate->applicationDidFinishLaunchingWithOptions(app, uikit::LaunchOptions{{"k", "v"}}));
  EXPECT_EQ(trace, (std::vector<std::string>{"a.launch", "b.launch", "a.launch+options",
                                             "b.launch+options"}));
}

TEST_F(AppDelegateFanOutTest, OpenURLAsksAllAndOrsTheAnswers) {
  // The framework's own subscriber overrides nothing, so with no scripted subscriber the or over
  // no answers is false.
  EXPECT_FALSE(delegate->applicationOpenURL(app, url, {}));  // nobody implements it
  add("first", true);
  add("second", false);
  EXPECT_TRUE(delegate->applicationOpenURL(app, url, {}));
  EXPECT_EQ(trace, (std::vector<std::string>{"first.open kourtly://match/1",
                                             "second.open kourtly://match/1"}));
}

struct Restorable : runtime::Object {
  explicit Restorable(int id) : id(id) {}
  int id;
};

TEST_F(AppDelegateFanOutTest, ContinueUserActivityForwardsGatheredObjectsOnceAfterTheLastAnswer) {
  auto a = add("a", false);
  add("skip", std::nullopt);
  auto b = add("b", true);
  int forwarded = 0;
  std::vector<int> ids;
  bool handled = delegate->applicationContinueUserActivity(
      app, {uikit::NSUserActivityTypeBrowsingWeb, url},
      [&](std::optional<RestorableObjects> objects) {
        ++forwarded;
        for (auto& o : objects.value()) ids.push_back(std::static_pointer_cast<Restorable>(o)->id);
      });
  EXPECT_TRUE(handled);
  EXPECT_EQ(trace, (std::vector<std::string>{"a.continue", "b.continue"}));
  // b answers first: two subscribers were asked but only one has answered, so nothing is
  // forwarded.
  b->kept(RestorableObjects{std::make_shared<Restorable>(2)});
  EXPECT_EQ(forwarded, 0);  // a has not answered yet
  a->kept(RestorableObjects{std::make_shared<Restorable>(1)});
  EXPECT_EQ(forwarded, 1);
  a->kept(std::nullopt);  // a second call from one subscriber changes nothing
  EXPECT_EQ(forwarded, 1);
  // Objects are gathered in answer order, b's before a's, not in registration order.
  EXPECT_EQ(ids, (std::vector<int>{2, 1}));
}

TEST_F(AppDelegateFanOutTest,
       ContinueUserActivityWithNoImplementingSubscriberNeverCallsTheHandler) {
  add("skip", std::nullopt);
  int forwarded = 0;
  // No subscriber was asked, so the forward is never taken and the answer is false.
  EXPECT_FALSE(delegate->applicationContinueUserActivity(app, {}, [&](auto) { ++forwarded; }));
  EXPECT_EQ(forwarded, 0);
}

struct AnswersAtOnce : AppDelegateSubscriber {
  std::optional<bool> applicationContinueUserActivity(uikit::UIApplication&,
                                                      const uikit::NSUserActivity&,
                                                      RestorationHandler handler) override {
    handler(std::nullopt);
    return false;
  }
};

TEST_F(AppDelegateFanOutTest, HandlerCalledInsideTheCallStillForwardsOnlyAfterTheFanOut) {
  // Registered before late, so its handler fires during the fan-out while late has not yet been
  // asked.
  SubscriberRegistry::shared().registerSubscriber(std::make_shared<AnswersAtOnce>());
  auto late = add("late", false);
  int forwarded = 0;
  EXPECT_FALSE(delegate->applicationContinueUserActivity(app, {}, [&](auto objects) {
    ++forwarded;
    EXPECT_TRUE(objects.has_value());
  }));
  // One of the two asked subscribers has answered, so nothing is forwarded until late calls its
  // handler; the forwarded value is then an empty list, not nullopt.
  EXPECT_EQ(forwarded, 0);
  late->kept(std::nullopt);
  EXPECT_EQ(forwarded, 1);
}

}  // namespace
}  // namespace moduleframework
