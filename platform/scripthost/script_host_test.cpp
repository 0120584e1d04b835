/*
 * Exercises ScriptHost against two native modules registered in a fresh application context for
 * each test. Probe hands values back and records them, sends events from another thread and
 * settles promises. Faulty fails in every part it has. Scripts run on the script thread through
 * post(). run() waits until the dispatch layer is idle and no timer is set, so promises and timers
 * a script starts have finished before the expectations. The log and error functions collect lines
 * under one mutex and wake waiters, so tests can block for a given number of lines while work is
 * still pending. Timer tests fix or step the process clock and restore the system clock at the
 * end.
 */
#include "platform/scripthost/script_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <stdexcept>
#include <thread>

#include "platform/foundation/clock.h"
#include "platform/foundation/text.h"
#include "platform/moduleframework/module_catalog.h"

namespace scripthost {
namespace {

using moduleframework::Arguments;
using moduleframework::Promise;
using moduleframework::Value;
using moduleframework::ValueMap;

// A module that shows the bundle each way across: it keeps what it was given.
struct ProbeState {
  std::mutex mutex;
  std::vector<Value> received;
  // Atomic because the observing hooks run on the script thread while the test thread reads the
  // counts.
  std::atomic<int> started{0}, stopped{0};
};

class ProbeModule : public moduleframework::Module {
 public:
  ProbeModule(std::weak_ptr<moduleframework::AppContext> context, std::shared_ptr<ProbeState> state)
      : Module(std::move(context)), state_(std::move(state)) {}
  moduleframework::ModuleDefinition moduleDefinition() override {
    auto state = state_;
    return moduleframework::ModuleDefinition("Probe")
        .events({"onPing"})
        .function("echo",
                  [state](const Arguments& args) {
                    std::lock_guard lock(state->mutex);
                    state->received.push_back(args[0]);
                    return args[0];
                  })
        .function("nothing", [] {})
        .function("fails",
                  [](const Arguments&) -> Value {
                    // A Rejection carries its own code and message, which reach the script as
                    // e.code and e.message.
                    throw moduleframework::Rejection{"ERR_PROBE", "probe failed"};
                  })
        .function("ping",
                  [this](const Arguments& args) {
                    // Sent from another thread, as a system notification would be.
                    std::thread([this, payload = args[0]] { sendEvent("onPing", payload); }).join();
                  })
        .asyncPromiseFunction("resolveLater", [](const Arguments& args,
                                                 Promise promise) { promise.resolve(args[0]); })
        .promiseFunction(
            "rejectLater",
            [](const Arguments&, Promise promise) {
              // The rejection comes from a thread that ends at once, so the promise is settled off
              // the script thread.
              std::thread([promise] { promise.reject("ERR_LATER", "later failure"); }).join();
            })
        .onStartObserving([state] { ++state->started; })
        .onStopObserving([state] { ++state->stopped; });
  }

 private:
  std::shared_ptr<ProbeState> state_;
};

// A module whose every part fails, each in its own way.
class FaultyModule : public moduleframework::Module {
 public:
  using Module::Module;
  moduleframework::ModuleDefinition moduleDefinition() override {
    return moduleframework::ModuleDefinition("Faulty")
        .events({"onFault"})
        .function("standard", [](const Arguments&) -> Value { throw std::runtime_error("std"); })
        .function("odd", [](const Arguments&) -> Value { throw 42; })
        .promiseFunction("rejects",
                         [](const Arguments&, Promise) {
                           throw moduleframework::Rejection{"E_P", "p"};
                         })
        .asyncPromiseFunction("oddly", [](const Arguments&, Promise) { throw 42; })
        .onStartObserving([this] {
          // Only the first start fails, so a second addListener succeeds and leaves a listener to
          // remove.
          if (starts++ == 0) throw moduleframework::Rejection{"ERR_START", "cannot observe"};
        })
        .onStopObserving([] {
          // The stop hook fails every time; after the first remove() no listener is left, so the
          // second remove() does not run it.
          throw moduleframework::Rejection{"ERR_STOP", "cannot stop"};
        });
  }
  std::atomic<int> starts{0};
};

class ScriptHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context = moduleframework::AppContext::create(moduleframework::ModuleCatalog());
    // The module is built with the context, then registered under the name "ProbeModule"; scripts
    // reach it by its defined name "Probe".
    context->registerModule(std::make_shared<ProbeModule>(context, probe), "ProbeModule");
    context->registerModule(std::make_shared<FaultyModule>(context), "FaultyModule");
    ScriptHost::Options options;
    options.appContext = context;
    options.log = [this](std::string_view line) { record(logs, line); };
    options.error = [this](std::string_view line) { record(errors, line); };
    host = ScriptHost::start(std::move(options));
  }
  // Resetting the pointer runs the destructor, which stops the script thread, before the fixture's
  // vectors and mutex go away.
  void TearDown() override { host.reset(); }

  void record(std::vector<std::string>& into, std::string_view line) {
    std::lock_guard lock(mutex);
    into.emplace_back(line);
    // notify_all wakes every wait on changed; each one checks its own condition again.
    changed.notify_all();
  }
  void waitForLogs(size_t count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return logs.size() >= count; });
  }
  // Runs a script to the end of everything it started.
  void run(const std::string& source) {
    // Top-level const declarations stay in the shared global scope across runs, so a later run
    // cannot declare the same name again.
    host->post([source](ScriptContext& c) { (void)c.evaluate(source, "test.js"); });
    // This also waits for timers the script set, so run() must not be used while a timer far in
    // the future is set.
    host->waitUntilIdleForTesting();
  }
  std::vector<std::string> logLines() {
    std::lock_guard lock(mutex);
    return logs;
  }
  std::vector<std::string> errorLines() {
    std::lock_guard lock(mutex);
    return errors;
  }

  std::shared_ptr<ProbeState> probe = std::make_shared<ProbeState>();
  std::shared_ptr<moduleframework::AppContext> context;
  std::shared_ptr<ScriptHost> host;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> logs, errors;
};

TEST_F(ScriptHostTest, PlainValuesCrossBothWays) {
  run(R"(
    const p = requireModule("Probe");
    console.log(JSON.stringify(p.echo({n: 2.5, i: 3, s: "x", t: true, z: null, u: undefined,
                                       l: [1, "a", [false], {m: {deep: -1}}], e: {}})));
    console.log(p.echo("\uD800x") === "\uD800x", p.echo(7) + 1, typeof p.nothing());
    console.log(JSON.stringify(p.echo([undefined, 1])));
  )");
  EXPECT_EQ(
      logLines(),
      (std::vector<std::string>{
          R"({"e":{},"i":3,"l":[1,"a",[false],{"m":{"deep":-1}}],"n":2.5,"s":"x","t":true,"z":null})",
          "true 8 undefined", "[null,1]"}));
  std::lock_guard lock(probe->mutex);
  ASSERT_EQ(probe->received.size(), 4u);
  const Value& map = probe->received[0];
  // The four entries are the object, the unpaired surrogate, 7 and [undefined, 1], which comes
  // back as [null, 1].
  EXPECT_EQ(map.member("u"), nullptr);       // undefined members are absent
  EXPECT_TRUE(map.member("i")->isNumber());  // whole numbers arrive as doubles
  EXPECT_TRUE(map.member("z")->isNull());
  EXPECT_TRUE(foundation::hasUnpairedSurrogate(*probe->received[1].ifString()));
  EXPECT_TRUE(errorLines().empty());
}

TEST_F(ScriptHostTest, ValuesWithoutPlainFormAndUnknownModulesAreScriptErrors) {
  run(R"(
    const p = requireModule("Probe");
    for (const bad of [() => 1, Symbol("s"), {f: function () {}}]) {
      try { p.echo(bad); } catch (e) { console.log(e instanceof TypeError, e.message); }
    }
    const cyclic = {}; cyclic.self = cyclic;
    try { p.echo(cyclic); } catch (e) { console.log(e instanceof TypeError); }
    try { requireModule("Nope"); } catch (e) { console.log(e instanceof Error, e.message); }
    try { p.fails(); } catch (e) { console.log(e.code, e.message); }
    try { p.addListener("onOther", () => {}); } catch (e) { console.log(e.message); }
  )");
  EXPECT_EQ(logLines(),
            (std::vector<std::string>{
                "true Probe.echo: argument 1: a function has no plain-value form",
                "true Probe.echo: argument 1: a symbol has no plain-value form",
                "true Probe.echo: argument 1: member \"f\": a function has no plain-value form",
                "true", "true Cannot find native module 'Nope'", "ERR_PROBE probe failed",
                "Native module 'Probe' has no event 'onOther'"}));
}

TEST_F(ScriptHostTest, EveryNativeFailureBecomesTheScriptsError) {
  run(R"(
    const f = requireModule("Faulty");
    const show = e => console.log(e instanceof Error, e.code, e.message);
    try { f.standard(); } catch (e) { show(e); }
    try { f.odd(); } catch (e) { show(e); }
    // A hook that throws the framework's own exception: the script gets it, no listener stays.
    try { f.addListener("onFault", () => {}); } catch (e) { show(e); }
    const kept = f.addListener("onFault", () => {});
    try { kept.remove(); } catch (e) { show(e); }
    kept.remove();
    f.rejects().catch(show);
  )");
  // A separate run, so each promise failure is logged in a known order after the earlier lines.
  run(R"(requireModule("Faulty").oddly().catch(e => console.log(e.code, e.message));)");
  EXPECT_EQ(logLines(),
            (std::vector<std::string>{"true ERR_UNKNOWN std", "true ERR_UNKNOWN Faulty.odd failed",
                                      "true ERR_START cannot observe", "true ERR_STOP cannot stop",
                                      "true E_P p", "ERR_UNKNOWN The native function failed"}));
  EXPECT_TRUE(errorLines().empty());
}

TEST_F(ScriptHostTest, PromisesSettleFromOtherThreads) {
  run(R"(
    const p = requireModule("Probe");
    p.resolveLater({n: [1, 2]}).then(v => console.log("resolved", JSON.stringify(v)));
    p.rejectLater().catch(e => console.log("rejected", e instanceof Error, e.code, e.message));
  )");
  auto lines = logLines();
  // The two promises settle on different threads, so their order is not fixed; sorting makes the
  // check independent of it.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"rejected true ERR_LATER later failure",
                                             "resolved {\"n\":[1,2]}"}));
  // Both promises are settled, so no native call is left pending and no timer is set.
  EXPECT_FALSE(host->hasPendingWork());
}

TEST_F(ScriptHostTest, EventsReachListenersAndObservingHooksFollowTheFirstAndLastListener) {
  run(R"(
    const p = requireModule("Probe");
    const a = p.addListener("onPing", v => console.log("a", v.n));
    const b = p.addListener("onPing", v => { console.log("b", v.n); b.remove(); });
    p.ping({n: 1});
  )");
  // The start hook runs for the first listener only, not for b.
  EXPECT_EQ(probe->started, 1);
  EXPECT_EQ(probe->stopped, 0);
  run(R"(
    const q = requireModule("Probe");
    q.ping({n: 2});
  )");
  EXPECT_EQ(logLines(), (std::vector<std::string>{"a 1", "b 1", "a 2"}));
  // Removing the last listener runs the stop hook; a second remove() changes nothing.
  run("a.remove(); a.remove();");
  EXPECT_EQ(probe->stopped, 1);
  run("const c = requireModule('Probe').addListener('onPing', () => {}); c.remove();");
  // A listener added while none is left runs the start hook again, and removing it runs the stop
  // hook again: 2 each.
  EXPECT_EQ(probe->started, 2);
  EXPECT_EQ(probe->stopped, 2);
  run("requireModule('Probe').ping({n: 3});");
  // The three lines are "a 1", "b 1" and "a 2"; ping {n: 3} adds none.
  EXPECT_EQ(logLines().size(), 3u);  // nobody listens any more
}

TEST_F(ScriptHostTest, ScriptExceptionsAreReportedWithMessageAndLine) {
  run("const x = 1;\nfunction f() {\n  throw new Error('boom');\n}\nf();\n");
  auto errors = errorLines();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Error: boom"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("line 3"), std::string::npos) << errors[0];
  // The clock is the system clock here, so the 0 ms timer comes due and run() waits for it.
  run("setTimeout(() => { null.x; }, 0);");
  ASSERT_EQ(errorLines().size(), 2u);
  // An exception from a timer callback is reported too, marked "in a timer".
  EXPECT_NE(errorLines()[1].find("in a timer"), std::string::npos);
}

// A rejection that no handler takes gives one line with its message and line, wherever it is
// thrown; a handled one, or one handled later in the same turn, gives none, and the script goes
// on.
TEST_F(ScriptHostTest, RejectionsThatNothingHandlesAreReportedOnce) {
  struct Case {
    const char* source;
    const char* line;  // "" when nothing is reported
  };
  // The first four reports carry the line inside the callback that threw. A rejection made by
  // native code has no script line, and a non-Error value is shown as it is.
  const Case cases[] = {
      {"requireModule('Probe').resolveLater(1).then(() => {\n  throw new Error('in then');\n});",
       "script error in an unhandled rejection: Error: in then (test.js:line 2)"},
      {"requireModule('Probe').rejectLater().catch(() => {\n  null.x;\n});",
       "script error in an unhandled rejection: TypeError: null is not an object (evaluating "
       "'null.x') (test.js:line 2)"},
      {"Promise.resolve().then(() => { throw new RangeError('resolved'); });",
       "script error in an unhandled rejection: RangeError: resolved (test.js:line 1)"},
      {"(async () => {\n  await requireModule('Probe').resolveLater(2);\n  throw new "
       "Error('after await');\n})();",
       "script error in an unhandled rejection: Error: after await (test.js:line 3)"},
      {"requireModule('Probe').rejectLater();",
       "script error in an unhandled rejection: Error: later failure"},
      {"Promise.reject(42);", "script error in an unhandled rejection: 42"},
      {"Promise.reject(new Error('caught')).catch(() => {});", ""},
      {"const p = Promise.reject(new Error('caught later')); p.catch(() => {});", ""},
      {"requireModule('Probe').rejectLater().then(() => {}, () => {});", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    size_t before = errorLines().size();
    // The block keeps each case's declarations, like const p, from clashing across runs; the log
    // line after it shows that the script went on.
    run(std::string("{") + c.source + "}\nconsole.log('went on');");
    auto errors = errorLines();
    // Only the lines this case added are compared, since errors accumulate across cases.
    std::vector<std::string> added(errors.begin() + before, errors.end());
    EXPECT_EQ(added, *c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    EXPECT_EQ(logLines().back(), "went on");
  }
}

TEST_F(ScriptHostTest, TimersFollowTheProcessClock) {
  // The clock is fixed at 1000 s, so timers move only when the test advances it.
  foundation::Clock::fixForTesting(foundation::Date::fromTimeIntervalSince1970(1000));
  host->post([](ScriptContext& c) {
    (void)c.evaluate(R"(
      setTimeout((a, b) => console.log("late", a, b), 1000, "x", 2);
      setTimeout(() => console.log("now"), 0);
      const never = setTimeout(() => console.log("never"), 500);
      clearTimeout(never);
    )",
                     "timers.js");
  });
  // The 0 ms timer is already due and logs "now"; the cleared 500 ms timer never runs.
  waitForLogs(1);
  // The 1000 ms timer is set for later, which is exactly what hasPendingWork reports.
  EXPECT_TRUE(host->hasPendingWork());  // the 1000 ms timer
  foundation::Clock::advanceForTesting(0.999);
  // Due timers run before each job, so a timer due at 0.999 s would log before this job does.
  host->post([](ScriptContext& c) { (void)c.evaluate("console.log('at 0.999 s')", "check.js"); });
  waitForLogs(2);
  // The clock now reaches exactly 1 s, so the remaining timer falls due and logs its extra
  // arguments "x" and 2.
  foundation::Clock::advanceForTesting(0.001);
  host->waitUntilIdleForTesting();
  EXPECT_EQ(logLines(), (std::vector<std::string>{"now", "at 0.999 s", "late x 2"}));
  foundation::Clock::useSystemClockForTesting();
}

// A person or the network sets the device's time while a timer waits: the timer still runs once
// its delay of elapsed time has passed, no earlier and no later, while Date.now() follows the step.
TEST_F(ScriptHostTest, TimersWaitForElapsedTimeAndDatesFollowTheWallClock) {
  using foundation::Clock;
  // Date.now() gives milliseconds, so the fixed 1000 s reads as 1000000.
  Clock::fixForTesting(foundation::Date::fromTimeIntervalSince1970(1000));
  size_t lines = 0;
  auto runAndLog = [&](const std::string& source) {
    host->post([source](ScriptContext& c) { (void)c.evaluate(source, "stepped.js"); });
    waitForLogs(++lines);
  };
  struct Case {
    double step, delay;
  };
  // First case: set at 1000000 and stepped back 60 s to 940000; the 2 s timer fires after 2 s of
  // elapsed time, at 942000. Second case: set at 942000 and stepped forward to 1002000; the 20 s
  // timer fires at 1022000.
  for (Case c : {Case{-60, 2}, Case{60, 20}}) {
    runAndLog("setTimeout(() => console.log('timer', Date.now()), " +
              std::to_string(c.delay * 1000) + "); console.log('set', Date.now());");
    // Stepping moves only the wall clock; advanceForTesting moves both, which is why the timer
    // lines are step plus delay.
    Clock::stepWallClockForTesting(c.step);
    runAndLog("console.log('stepped', Date.now());");
    // After advancing all but 1 ms of the delay, the next job runs and the timer still has not
    // fired.
    Clock::advanceForTesting(c.delay - 0.001);
    runAndLog("console.log('just before');");  // due timers run before each job
    Clock::advanceForTesting(0.001);
    // The timer runs on its own wake-up or before this job: either way its line comes first.
    host->post([](ScriptContext& c) { (void)c.evaluate("console.log('after');", "after.js"); });
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return !logs.empty() && logs.back() == "after"; });
    // The count is reset to the real number of lines, so the next case's waitForLogs targets line
    // up.
    lines = logs.size();
  }
  EXPECT_EQ(logLines(),
            (std::vector<std::string>{"set 1000000", "stepped 940000", "just before",
                                      "timer 942000", "after", "set 942000", "stepped 1002000",
                                      "just before", "timer 1022000", "after"}));
  EXPECT_TRUE(errorLines().empty());
  Clock::useSystemClockForTesting();
}

}  // namespace
}  // namespace scripthost

namespace scripthost {
namespace {

TEST_F(ScriptHostTest, HostileArgumentsThrowIntoTheScriptAndCallNothing) {
  run(R"(
    const p = requireModule("Probe");
    const tried = (label, make) => {
      try {
        p.echo(make());
        console.log(label, "called");
      } catch (e) {
        console.log(label, e.constructor.name, e.message);
      }
    };
    tried("sparse", () => { const a = []; a.length = 2 ** 32 - 1; return a; });
    tried("shared", () => { let o = {}; for (let i = 0; i < 22; i++) o = {a: o, b: o}; return o; });
    tried("deep", () => { let d = 0; for (let i = 0; i < 201; i++) d = [d]; return {title: "x", unread: d}; });
    tried("text", () => "x".repeat(64 * 1024 * 1024 + 1));
    tried("keys trap", () => new Proxy({}, {ownKeys() { throw new RangeError("no keys"); }}));
    tried("get trap", () => ({inner: new Proxy({a: 1}, {get() { throw new Error("no get"); }})}));
    tried("getter", () => [1, {get x() { throw new SyntaxError("no x"); }}]);
    console.log("after", 1 + 1);
  )");
  EXPECT_EQ(logLines(),
            (std::vector<std::string>{
                "sparse TypeError Probe.echo: argument 1: the value is too large to pass: more "
                "than 1000000 values",
                "shared TypeError Probe.echo: argument 1: the value is too large to pass: more "
                "than 1000000 values",
                "deep TypeError Probe.echo: argument 1: the value is nested more than 200 levels "
                "deep (or contains itself)",
                "text TypeError Probe.echo: argument 1: the value is too large to pass: more than "
                "67108864 characters of text",
                "keys trap RangeError no keys", "get trap Error no get", "getter SyntaxError no x",
                "after 2"}));
  std::lock_guard lock(probe->mutex);
  // Every value was refused before echo ran, so nothing was recorded.
  EXPECT_TRUE(probe->received.empty());
  EXPECT_TRUE(errorLines().empty());
}

TEST_F(ScriptHostTest, ValuesWithinTheBoundsPass) {
  run(R"(
    const p = requireModule("Probe");
    let d = 0; for (let i = 0; i < 199; i++) d = [d];  // 200 levels with the object
    const wide = []; wide.length = 100000;
    p.echo({deep: d, wide, inherited: Object.create({kept: 1})});
  )");
  EXPECT_TRUE(errorLines().empty());
  std::lock_guard lock(probe->mutex);
  ASSERT_EQ(probe->received.size(), 1u);
  const Value& value = probe->received[0];
  EXPECT_EQ(value.member("wide")->ifList()->size(), 100000u);
  // The inherited member kept appears as if it were the object's own, and the whole number comes
  // back as a double.
  EXPECT_EQ(*value.member("inherited"), Value(ValueMap{{"kept", 1.0}}));
}

TEST_F(ScriptHostTest, FarTimersWaitAndOddIdsOrLinesChangeNothing) {
  // Real time: the script thread waits for a deadline beyond what the system's wait takes.
  host->post([](ScriptContext& c) {
    (void)c.evaluate(R"(
      globalThis.far = [setTimeout(() => console.log("never"), Infinity),
                        setTimeout(() => console.log("never"), 1e13)];
      for (const odd of [1.5, -1, NaN, 1e300, "1"]) clearTimeout(odd);
    )",
                     "far.js");
  });
  // This job runs after the one above, so far is defined; once both timers are cleared, the idle
  // wait can finish.
  run("far.forEach(clearTimeout);");
  EXPECT_FALSE(host->hasPendingWork());
  // Thrown objects may carry any "line"; only a whole number is shown.
  run("throw {line: 1e300};");
  run("throw {line: NaN};");
  run("throw {line: 2.5};");
  run("throw {line: 7};");
  EXPECT_EQ(errorLines(),
            (std::vector<std::string>{
                "script error: [object Object]", "script error: [object Object]",
                "script error: [object Object]", "script error: [object Object] (line 7)"}));
  EXPECT_TRUE(logLines().empty());
}

TEST_F(ScriptHostTest, TimersFireInDeadlineOrderThenInTheOrderSet) {
  // With the clock fixed, the delays of 10, 20 and 30 ms only come due when the test advances it.
  foundation::Clock::fixForTesting(foundation::Date::fromTimeIntervalSince1970(1000));
  host->post([](ScriptContext& c) {
    (void)c.evaluate(R"(
      setTimeout(() => console.log("c"), 30);
      setTimeout(() => console.log("a"), 10);
      const cleared = setTimeout(() => console.log("never"), 10);
      setTimeout(() => console.log("b"), 10);
      setTimeout(() => console.log("d"), 20);
      clearTimeout(cleared);
      console.log("set");
    )",
                     "order.js");
  });
  waitForLogs(1);
  // 30 ms makes every timer due at once; they run by deadline, then in the order set, so a comes
  // before b at 10 ms and the cleared one is skipped.
  foundation::Clock::advanceForTesting(0.03);
  host->waitUntilIdleForTesting();
  EXPECT_EQ(logLines(), (std::vector<std::string>{"set", "a", "b", "d", "c"}));
  foundation::Clock::useSystemClockForTesting();
}

}  // namespace
}  // namespace scripthost
