/*
 * Tests the app delegate by subclassing it so that every make and linking-handler call appends a
 * step to a shared Trace, and by registering tracing subscribers in the framework's registry. Each
 * test compares the recorded steps. Together they show the launch order, which options reach the
 * script host and the subscribers, and how answers from subscribers and the linking handler
 * combine for URLs and activities. Two further tests check where the script host delegate and the
 * factory find the script bundle.
 */
#include "host/app_delegate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/command_line.h"
#include "host/script_host_delegate.h"
#include "platform/backend/backend_services.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/test_support.h"

namespace host {
namespace {

// The test's own fresh folder.
std::string scratch() { return foundation::testing::freshTestFolder().string(); }

// Steps in the order they happened, shared by reference with the delegate, the factory and the
// subscribers.
struct Trace {
  std::vector<std::string> steps;
  // What the traced linking handler returns, and false when it is empty.
  std::optional<bool> linkingAnswer = false;  // none: the test expects the handler not asked
};

class TracingFactory : public scripthost::ModuleScriptHostFactory {
 public:
  TracingFactory(std::shared_ptr<scripthost::ModuleScriptHostFactoryDelegate> d, Trace& trace,
                 std::function<std::shared_ptr<uikit::UIWindow>()> window)
      : ModuleScriptHostFactory(std::move(d), nullptr), trace(trace), window(std::move(window)) {}
  void startScriptHost(std::string name, std::shared_ptr<uikit::UIWindow> w,
                       std::optional<uikit::LaunchOptions> options) override {
    // The step says window only when the window passed is the very one the delegate holds, read
    // through the callback at start time.
    std::string step = "start " + name + (w && w == window() ? " window" : " other-window");
    if (options) {
      // Each option is written as key=value, and absent options write none, so tests can tell no
      // options from given ones.
      for (auto& [k, v] : *options) step += " " + k + "=" + v;
    } else {
      step += " none";
    }
    trace.steps.push_back(step);
  }
  Trace& trace;
  std::function<std::shared_ptr<uikit::UIWindow>()> window;
};

class TracingAppDelegate : public AppDelegate {
 public:
  explicit TracingAppDelegate(Trace& trace) : trace(trace) {}
  Trace& trace;

 protected:
  std::shared_ptr<scripthost::ModuleScriptHostFactoryDelegate> makeScriptHostDelegate() override {
    trace.steps.push_back("delegate");
    return AppDelegate::makeScriptHostDelegate();
  }
  std::shared_ptr<scripthost::ScriptHostFactory> makeScriptHostFactory(
      std::shared_ptr<scripthost::ModuleScriptHostFactoryDelegate> delegate) override {
    // factory? would mark a delegate that is not a ScriptHostDelegate reaching the factory.
    trace.steps.push_back(std::dynamic_pointer_cast<ScriptHostDelegate>(delegate) ? "factory"
                                                                                  : "factory?");
    // The callback reads the delegate's window only when startScriptHost runs, because no window
    // exists yet at this point.
    return std::make_shared<TracingFactory>(delegate, trace, [this] { return window(); });
  }
  std::shared_ptr<scripthost::GeneratedDependencyProvider> makeDependencyProvider() override {
    trace.steps.push_back("dependency provider");
    return AppDelegate::makeDependencyProvider();
  }
  std::shared_ptr<uikit::UIWindow> makeWindow(uikit::CGRect frame) override {
    // Records whether the delegate, the factory and the dependency provider were all stored, with
    // the factory holding that same delegate, by the time the window is made.
    bool stored = scriptHostDelegate() && scriptHostFactory() &&
                  scriptHostDelegate()->dependencyProvider &&
                  scriptHostFactory()->delegate() == scriptHostDelegate();
    trace.steps.push_back(stored ? "fields" : "fields missing");
    trace.steps.push_back("window");
    return AppDelegate::makeWindow(frame);
  }
  void configureBackendServices() override {
    trace.steps.push_back("sdk");
    AppDelegate::configureBackendServices();
  }
  bool linkingHandlerOpenURL(uikit::UIApplication&, const foundation::URL& url,
                             const uikit::OpenURLOptions&) override {
    trace.steps.push_back("linking open " + url.absoluteString());
    return trace.linkingAnswer.value_or(false);
  }
  bool linkingHandlerContinueUserActivity(uikit::UIApplication&, const uikit::NSUserActivity&,
                                          const uikit::RestorationHandler&) override {
    trace.steps.push_back("linking continue");
    return trace.linkingAnswer.value_or(false);
  }
};

// A subscriber that records each callback under its name. With implementsLinks false it answers
// nullopt to link callbacks and records nothing, which the tests treat as not handling links.
struct TracingSubscriber : moduleframework::AppDelegateSubscriber {
  TracingSubscriber(Trace& trace, std::string name, bool answer, bool implementsLinks = true)
      : trace(trace), name(std::move(name)), answer(answer), implementsLinks(implementsLinks) {}
  std::optional<bool> applicationDidFinishLaunchingWithOptions(
      uikit::UIApplication&, const std::optional<uikit::LaunchOptions>& options) override {
    trace.steps.push_back(name + " launch " + (options ? "options" : "none"));
    return false;
  }
  std::optional<bool> applicationOpenURL(uikit::UIApplication&, const foundation::URL&,
                                         const uikit::OpenURLOptions&) override {
    if (!implementsLinks) return std::nullopt;
    trace.steps.push_back(name + " open");
    return answer;
  }
  std::optional<bool> applicationContinueUserActivity(uikit::UIApplication&,
                                                      const uikit::NSUserActivity&,
                                                      uikit::RestorationHandler handler) override {
    if (!implementsLinks) return std::nullopt;
    trace.steps.push_back(name + " continue");
    // Calls the handler once with no objects, so tests can count how often the forwarded handler
    // reaches the caller's.
    handler(std::nullopt);
    return answer;
  }
  Trace& trace;
  std::string name;
  bool answer;
  bool implementsLinks;
};

class AppDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points the main bundle at a fresh folder and resets backend and framework-load state, so
    // each test starts unconfigured.
    foundation::Bundle::setMainForTesting(scratch());
    backend::BackendServices::resetForTesting();
    moduleframework::resetFrameworkLoadForTesting();
    // Only the test's subscribers: the framework's own and the catalog's are registered first
    // by the delegate's construction, then cleared.
    delegate = std::make_shared<TracingAppDelegate>(trace);
    moduleframework::SubscriberRegistry::shared().resetForTesting();
  }
  void TearDown() override { moduleframework::resetFrameworkLoadForTesting(); }
  void subscribe(std::string name, bool answer, bool implementsLinks = true) {
    moduleframework::SubscriberRegistry::shared().registerSubscriber(
        std::make_shared<TracingSubscriber>(trace, std::move(name), answer, implementsLinks));
  }

  Trace trace;
  std::shared_ptr<TracingAppDelegate> delegate;
  // The shared application object that every callback receives.
  uikit::UIApplication& app = uikit::UIApplication::shared();
  foundation::URL url = *foundation::URL::make("kourtly://match/1");
};

TEST_F(AppDelegateTest, LaunchCreatesStoresStartsAndFansOutInOrder) {
  subscribe("s1", false);
  EXPECT_FALSE(delegate->window());
  EXPECT_TRUE(delegate->applicationDidFinishLaunchingWithOptions(app, std::nullopt));
  // The subscriber's launch comes last because the base class runs after startScriptHost, and
  // fields shows everything was stored before the window.
  EXPECT_EQ(trace.steps, (std::vector<std::string>{"delegate", "factory", "dependency provider",
                                                   "fields", "window", "sdk",
                                                   "start main window none", "s1 launch none"}));
  ASSERT_TRUE(delegate->window());
  EXPECT_EQ(delegate->window()->frame(), uikit::UIScreen::main().bounds());
  EXPECT_TRUE(backend::BackendServices::isConfigured());
}

TEST_F(AppDelegateTest, LaunchOptionsReachTheScriptHostAndTheSubscribers) {
  subscribe("s1", false);
  uikit::LaunchOptions options{{uikit::UIApplicationLaunchOptionsURLKey, "kourtly://x"}};
  EXPECT_TRUE(delegate->applicationDidFinishLaunchingWithOptions(app, options));
  // Indexes 6 and 7 follow the six preparation steps; the URL option reaches both the script host
  // and the subscriber.
  EXPECT_EQ(trace.steps[6], "start main window UIApplicationLaunchOptionsURLKey=kourtly://x");
  EXPECT_EQ(trace.steps[7], "s1 launch options");
}

TEST_F(AppDelegateTest, OpenedURLGoesToTheLinkingHandlerOnlyWhenNoSubscriberTakesIt) {
  subscribe("s1", false, /*implementsLinks=*/false);
  subscribe("s2", true);
  subscribe("s3", false);
  // Here the linking handler must not be asked, because s2 takes the URL.
  trace.linkingAnswer = std::nullopt;
  EXPECT_TRUE(delegate->applicationOpenURL(app, url, {}));
  // s1 records nothing because it handles no links. s3 is still asked after s2 answered true, so
  // every subscriber hears the URL.
  EXPECT_EQ(trace.steps, (std::vector<std::string>{"s2 open", "s3 open"}));

  moduleframework::SubscriberRegistry::shared().resetForTesting();
  subscribe("s4", false);
  trace.steps.clear();
  // With only a declining subscriber, the overall answer is the linking handler's, true and then
  // false.
  for (bool linking : {true, false}) {
    trace.linkingAnswer = linking;
    EXPECT_EQ(delegate->applicationOpenURL(app, url, {}), linking);
  }
  EXPECT_EQ(trace.steps, (std::vector<std::string>{"s4 open", "linking open kourtly://match/1",
                                                   "s4 open", "linking open kourtly://match/1"}));
}

TEST_F(AppDelegateTest, ContinuedActivityAsksTheLinkingHandlerThenAlwaysTheSubscribers) {
  subscribe("s1", false);
  trace.linkingAnswer = true;
  int restored = 0;
  // A true from the linking handler outweighs the subscriber's false. The one handler call comes
  // from the subscriber, since the traced linking handler calls none.
  EXPECT_TRUE(delegate->applicationContinueUserActivity(app, {}, [&](auto) { ++restored; }));
  EXPECT_EQ(trace.steps, (std::vector<std::string>{"linking continue", "s1 continue"}));
  EXPECT_EQ(restored, 1);  // forwarded once, by the fan-out

  trace.linkingAnswer = false;
  // Both answer false here, so the result is false. Then s2 alone answers true. restored reaches 3
  // from one subscriber call per activity.
  EXPECT_FALSE(delegate->applicationContinueUserActivity(app, {}, [&](auto) { ++restored; }));
  moduleframework::SubscriberRegistry::shared().resetForTesting();
  subscribe("s2", true);
  EXPECT_TRUE(delegate->applicationContinueUserActivity(app, {}, [&](auto) { ++restored; }));
  EXPECT_EQ(restored, 3);
}

TEST_F(AppDelegateTest, ContinuedActivityWithNoImplementingSubscriberAnswersTheLinkingHandler) {
  // s1 handles no links, so the answer is the linking handler's alone and no handler is ever
  // called.
  subscribe("s1", true, /*implementsLinks=*/false);
  int restored = 0;
  for (bool linking : {true, false}) {
    trace.linkingAnswer = linking;
    EXPECT_EQ(delegate->applicationContinueUserActivity(app, {}, [&](auto) { ++restored; }),
              linking);
  }
  EXPECT_EQ(restored, 0);
}

TEST(ScriptHostDelegateTest, BundleLocation) {
  auto bundleDir = scratch();
  foundation::Bundle::setMainForTesting(bundleDir);
  ScriptHostDelegate delegate;
  auto own = foundation::URL::fileURLWithPath("/somewhere/own.jsbundle");
  // bare carries no location of its own, while carrying carries own.
  scripthost::ScriptHostRuntime bare(std::nullopt), carrying(own);

  EXPECT_FALSE(delegate.mainBundleScriptURL());  // no resource: none
  EXPECT_FALSE(delegate.scriptSourceURLForHost(bare));
  EXPECT_EQ(delegate.scriptSourceURLForHost(carrying), own);

  // Once main.jsbundle exists in the main bundle, a bare runtime gets that file, while a carrying
  // runtime keeps its own location.
  std::ofstream(bundleDir + "/main.jsbundle") << "// bundle\n";
  foundation::Bundle::setMainForTesting(bundleDir);
  auto resource = delegate.mainBundleScriptURL();
  ASSERT_TRUE(resource);
  EXPECT_EQ(resource->path(), bundleDir + "/main.jsbundle");
  EXPECT_EQ(delegate.scriptSourceURLForHost(bare), resource);
  EXPECT_EQ(delegate.scriptSourceURLForHost(carrying), own);  // the runtime's location wins

  // Overriding mainBundleScriptURL changes what a bare runtime gets, so scriptSourceURLForHost
  // reaches the resource through the virtual call.
  struct Elsewhere : ScriptHostDelegate {
    std::optional<foundation::URL> mainBundleScriptURL() override {
      return foundation::URL::fileURLWithPath("/elsewhere.jsbundle");
    }
  } subclass;
  EXPECT_EQ(subclass.scriptSourceURLForHost(bare)->path(), "/elsewhere.jsbundle");
}

TEST(ScriptHostRuntimeTest, TheCommandLinesBundleIsTheLocationTheFactoryGivesTheRuntime) {
  // Lifts the protected makeScriptHostFactory to public for this test only.
  struct Exposed : AppDelegate {
    using AppDelegate::makeScriptHostFactory;
  } appDelegate;
  auto delegate = std::make_shared<ScriptHostDelegate>();
  // With the default command line the factory has no bundle location.
  EXPECT_FALSE(appDelegate.makeScriptHostFactory(delegate)->bundleLocation());
  CommandLine::setCurrent(*CommandLine::parse({"kourtly", "--bundle", "/tmp/b.js"}));
  auto location = appDelegate.makeScriptHostFactory(delegate)->bundleLocation();
  // The command line is reset before the checks, so a failing assertion leaves no bundle option
  // behind for later tests.
  CommandLine::setCurrent({});
  ASSERT_TRUE(location);
  EXPECT_TRUE(location->isFileURL());
  EXPECT_EQ(location->path(), "/tmp/b.js");
}

}  // namespace
}  // namespace host
