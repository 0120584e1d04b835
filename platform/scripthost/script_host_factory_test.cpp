/*
 * Drives ScriptHostFactory end to end with bundles written to the test folder and an application
 * double that records what the host asks of it. The tests cover the launch options reaching the
 * root component and the window being shown, ending with status 1 when the component is missing,
 * links reaching the bundle through LinkingHandler, and the interleaving of console and module
 * lines on standard output. settle() alternates the host's idle wait with the dispatch layer's,
 * because the bundle's completion posts to the main queue after the script thread is already idle.
 */
#include "platform/scripthost/script_host_factory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/test_support.h"
#include "platform/moduleframework/module_catalog.h"

namespace scripthost {
namespace {

std::string writeBundle(const std::string& name, const std::string& source) {
  // Every bundle goes into the shared test folder, so a name reused across tests overwrites the
  // earlier file.
  auto dir = foundation::testing::testFolder();
  std::filesystem::create_directories(dir);
  auto path = dir / name;
  std::ofstream(path) << source;
  return path.string();
}

struct FixedDelegate : ScriptHostFactoryDelegate {
  explicit FixedDelegate(std::string path) : path(std::move(path)) {}
  // The runtime object is ignored: each host gets the same file path, as a file URL.
  std::optional<foundation::URL> scriptSourceURLForHost(const ScriptHostRuntime&) override {
    return foundation::URL::fileURLWithPath(path);
  }
  std::string path;
};

// The application as the host sees it: what it asked for is kept.
struct FakeApplication : HostApplication {
  int addPendingWorkSource(std::function<bool()> source) override {
    std::lock_guard lock(mutex);
    sources.push_back(std::move(source));
    // Tokens are the 1-based position in sources, so the first source gets token 1.
    return static_cast<int>(sources.size());
  }
  void removePendingWorkSource(int token) override {
    std::lock_guard lock(mutex);
    // The slot is nulled rather than erased, so later tokens keep pointing at their own sources.
    sources[token - 1] = nullptr;
  }
  void pendingWorkChanged() override {}
  void terminateWithStatus(int status) override {
    std::lock_guard lock(mutex);
    // Only the first status is kept; a later termination does not overwrite it.
    if (!terminationStatus) terminationStatus = status;
  }
  std::optional<int> status() {
    std::lock_guard lock(mutex);
    return terminationStatus;
  }
  std::mutex mutex;
  std::vector<std::function<bool()>> sources;
  std::optional<int> terminationStatus;
};

class ScriptHostFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override { dispatch::RunLoop::adoptCurrentThreadAsMain(); }
  std::shared_ptr<FakeApplication> application = std::make_shared<FakeApplication>();
  // Runs the main queue until the host and every queue are idle.
  void settle(ScriptHostFactory& factory) {
    // One pass may leave work behind: the host's completion posts to the main queue, and
    // main-queue work may post back. The loop ends only when neither side left anything and no
    // timer is set for later.
    for (;;) {
      factory.scriptHost()->waitUntilIdleForTesting();
      dispatch::waitUntilIdle();
      if (!factory.scriptHost()->hasPendingWork()) return;
    }
  }
};

TEST_F(ScriptHostFactoryTest, StartRunsTheRootComponentWithTheLaunchOptionsAndShowsTheWindow) {
  std::string path = writeBundle("root.js", R"(
    registerRootComponent("main", function (options) {
      return {count: arguments.length, options: options === undefined ? "none" : options};
    });
  )");
  struct Case {
    std::optional<uikit::LaunchOptions> options;
    std::string shown;
  } cases[] = {
      {std::nullopt, R"(ScriptRootView {"count":0,"options":"none"})"},
      {uikit::LaunchOptions{{"UIApplicationLaunchOptionsURLKey", "kourtly://m/1"}},
       R"(ScriptRootView {"count":1,"options":{"UIApplicationLaunchOptionsURLKey":"kourtly://m/1"}})"},
  };
  // A fresh factory and window are used for each case; the application double is shared, which is
  // why the pending-work check reads the newest source.
  for (const auto& c : cases) {
    ScriptHostFactory factory(std::make_shared<FixedDelegate>(path), application);
    auto window = std::make_shared<uikit::UIWindow>(uikit::CGRect{{0, 0}, {100, 200}});
    // With no launch options the root component is called with no argument at all, so
    // arguments.length is 0 and options is undefined; one map of options gives a count of 1.
    factory.startScriptHost("main", window, c.options);
    settle(factory);
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_FALSE(window->isHidden());
    ASSERT_TRUE(window->rootView());
    EXPECT_EQ(window->rootView()->description(), c.shown);
    EXPECT_FALSE(application->status());
    // The host reported itself as a source of pending work, with nothing pending now.
    ASSERT_FALSE(application->sources.empty());
    // Calling the source reports whether a timer is set for later; this bundle sets none.
    EXPECT_FALSE(application->sources.back()());
  }
}

TEST_F(ScriptHostFactoryTest, MissingRootComponentEndsTheApplicationWithAnError) {
  ScriptHostFactory factory(std::make_shared<FixedDelegate>(writeBundle(
                                "other.js", "registerRootComponent('other', () => ({}));")),
                            application);
  auto window = std::make_shared<uikit::UIWindow>(uikit::CGRect{});
  factory.startScriptHost("main", window, std::nullopt);
  settle(factory);
  EXPECT_EQ(application->status(), 1);
  // runRootComponent found no "main", so the completion ended the application before anything was
  // posted to the main queue.
  EXPECT_FALSE(window->rootView());
}

TEST_F(ScriptHostFactoryTest, LinkingHandlerDeliversBrowsingWebLinksAndURLsToTheBundle) {
  ScriptHostFactory factory(std::make_shared<FixedDelegate>(writeBundle("links.js", R"(
    globalThis.heard = [];
    linking.addListener(url => heard.push(url));
    registerRootComponent("main", () => ({}));
  )")),
                            application);
  auto window = std::make_shared<uikit::UIWindow>(uikit::CGRect{});
  auto& app = uikit::UIApplication::shared();
  factory.startScriptHost("main", window, std::nullopt);
  auto url = *foundation::URL::make("kourtly://match/1");
  // True because startScriptHost registered this host. The URL is posted after the bundle load,
  // and jobs run in posting order, so the listener exists before the URL arrives.
  EXPECT_TRUE(LinkingHandler::openURL(app, url, {}));
  EXPECT_TRUE(LinkingHandler::continueUserActivity(
      app, {uikit::NSUserActivityTypeBrowsingWeb, foundation::URL::make("https://k.app/2")},
      nullptr));
  // Only browsing-web activities are taken, even when they carry a URL.
  EXPECT_FALSE(LinkingHandler::continueUserActivity(app, {"com.example.other", url}, nullptr));
  // A browsing-web activity without a web page URL is refused too, so heard ends up with exactly
  // two entries.
  EXPECT_FALSE(LinkingHandler::continueUserActivity(app, {uikit::NSUserActivityTypeBrowsingWeb, {}},
                                                    nullptr));
  settle(factory);
  std::string heard;
  // heard is captured by reference; the idle wait below guarantees the job has finished writing it
  // before it is read.
  factory.scriptHost()->post([&](ScriptContext& c) {
    JSStringRef script = JSStringCreateWithUTF8CString("heard.join(' ')");
    // The evaluated value is converted on the script thread, the only thread that may touch the
    // script context.
    heard = stringFromScript(c.jsContext(),
                             JSEvaluateScript(c.jsContext(), script, nullptr, nullptr, 1, nullptr));
    JSStringRelease(script);
  });
  factory.scriptHost()->waitUntilIdleForTesting();
  EXPECT_EQ(heard, "kourtly://match/1 https://k.app/2");
}

// A module that writes log lines from another thread while the script logs too.
class NoteModule : public moduleframework::Module {
 public:
  using Module::Module;
  moduleframework::ModuleDefinition moduleDefinition() override {
    return moduleframework::ModuleDefinition("Note").function(
        "note", [](const moduleframework::Arguments& args) {
          // The writer thread is joined before note returns, so each module line is written before
          // the script's next console.log.
          std::thread([text = *args[0].ifString()] { moduleframework::writeLogLine(text); }).join();
        });
  }
};

TEST(ScriptOutputTest, ConsoleAndModuleLinesShareStandardOutputInOrderOnAPipe) {
  auto context = moduleframework::AppContext::create(moduleframework::ModuleCatalog());
  context->registerModule(std::make_shared<NoteModule>(context), "NoteModule");
  // Output is read only after all of it is written, so it must fit in the pipe's buffer or the
  // writing thread would block.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Flushing before the redirect keeps earlier buffered output out of the pipe; flushing after it
  // pushes this test's lines in before standard output is restored.
  fflush(stdout);
  int saved = dup(1);
  dup2(fds[1], 1);
  {
    ScriptHost::Options options;
    options.appContext = context;
    // No log function is given, so console lines use the default, standard output, the same stream
    // the module writes to.
    auto host = ScriptHost::start(std::move(options));
    host->post([](ScriptContext& c) {
      (void)c.evaluate(R"(
        const n = requireModule("Note");
        for (let i = 0; i < 3; i++) { console.log("script", i, {i}); n.note("module " + i); }
      )",
                       "out.js");
    });
    // Leaving the block destroys the host, whose destructor stops the script thread, so nothing
    // writes to the pipe afterwards.
    host->waitUntilIdleForTesting();
  }
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  // Closing the last write end lets read() return 0 once the buffered output has been drained.
  close(fds[1]);
  std::string out;
  char buffer[1024];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  close(fds[0]);
  EXPECT_EQ(
      out,
      "script 0 {\"i\":0}\nmodule 0\nscript 1 {\"i\":1}\nmodule 1\nscript 2 {\"i\":2}\nmodule 2\n");
}

}  // namespace
}  // namespace scripthost
