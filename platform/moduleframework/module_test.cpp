/*
 * Tests the definition builder, promise settling, the promise-body runners, module registration
 * with event routing, and weak module handles. Settlements are recorded through a settler that
 * counts its calls, so each test can check exactly one result. dispatch::waitUntilIdle drains
 * queued and pooled work before results are read.
 */
#include "platform/moduleframework/module.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/dispatch/dispatch.h"
#include "platform/moduleframework/app_context.h"
#include "platform/moduleframework/module_catalog.h"

namespace moduleframework {
namespace {

// Each form of body is registered once, covering no arguments, a parameter map, positional
// arguments, void, both promise kinds and a start hook.
TEST(ModuleDefinitionTest, KeepsDeclarationOrderAndAdaptsBodies) {
  int started = 0;
  auto definition =
      ModuleDefinition("Sample")
          .events({"onA", "onB"})
          .function("none", [] { return 1; })
          .function("params", [](const ValueMap& p) { return Value(p.count("k") == 1); })
          .function("positional", [](const Arguments& a) { return a[1]; })
          .function("nothing", [] {})
          .promiseFunction("later", [](const Arguments&, Promise p) { p.resolve(); })
          .asyncPromiseFunction("task", [](const Arguments&, Promise p) { p.resolve(); })
          .onStartObserving([&] { ++started; });
  EXPECT_EQ(definition.name(), "Sample");
  EXPECT_EQ(definition.eventNames(), (std::vector<std::string>{"onA", "onB"}));
  std::vector<std::string> names;
  for (const auto& f : definition.functions()) names.push_back(f.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"none", "params", "positional", "nothing", "later", "task"}));

  // The first argument is a map holding "k" and the second is a string, so each adapter has
  // something different to read.
  Arguments args(ValueList{ValueMap{{"k", 1}}, "second"});
  // The no-argument body ignores args, and its int result is wrapped in a Value.
  EXPECT_EQ(definition.findFunction("none")->syncBody(args), Value(1));
  // The map adapter passes args.params(), which holds "k" here, so count is 1.
  EXPECT_EQ(definition.findFunction("params")->syncBody(args), Value(true));
  // A first argument that is not a map gives an empty parameter map.
  EXPECT_EQ(definition.findFunction("params")->syncBody(Arguments(ValueList{"text"})),
            Value(false));
  // The positional adapter passes all arguments, and index 1 is the string.
  EXPECT_EQ(definition.findFunction("positional")->syncBody(args), Value("second"));
  EXPECT_TRUE(definition.findFunction("nothing")->returnsNothing);
  EXPECT_FALSE(definition.findFunction("none")->returnsNothing);
  EXPECT_EQ(definition.findFunction("later")->kind, FunctionDefinition::Kind::promiseOnQueue);
  EXPECT_EQ(definition.findFunction("task")->kind, FunctionDefinition::Kind::promiseAsync);
  EXPECT_EQ(definition.findFunction("absent"), nullptr);
  definition.startObservingHook()();
  EXPECT_EQ(started, 1);
  // No onStopObserving call was made, so the stored std::function is empty and tests false.
  EXPECT_FALSE(definition.stopObservingHook());
  EXPECT_TRUE(Arguments()[5].isNull());
}

struct Settlement {
  int calls = 0;
  bool resolved = false;
  Value value;
  std::string code, message;
};

// The settlement lives in a shared_ptr the settler captures, so the test can read it after every
// Promise copy is gone; calls counts the settler's invocations.
Promise recordingPromise(std::shared_ptr<Settlement> s) {
  return Promise([s](bool resolved, Value value, std::string code, std::string message) {
    ++s->calls;
    s->resolved = resolved;
    s->value = std::move(value);
    s->code = std::move(code);
    s->message = std::move(message);
  });
}

// Eight threads each hold a copy and alternate between resolve and reject. The inner scope
// destroys the last copy before calls is checked, which shows the destructor adds no second call
// after a settlement.
TEST(PromiseTest, SettlesExactlyOnceFromAnyThread) {
  auto s = std::make_shared<Settlement>();
  {
    Promise promise = recordingPromise(s);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([promise, i] {
        if (i % 2)
          promise.resolve(i);
        else
          promise.reject("E", "m");
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_TRUE(promise.isSettled());
  }
  EXPECT_EQ(s->calls, 1);
}

// The only copy dies unsettled in this scope, so the State destructor rejects it with the dropped
// code.
TEST(PromiseTest, DroppedUnsettledPromiseIsRejected) {
  auto s = std::make_shared<Settlement>();
  { Promise promise = recordingPromise(s); }
  EXPECT_EQ(s->calls, 1);
  EXPECT_FALSE(s->resolved);
  EXPECT_EQ(s->code, "ERR_PROMISE_DROPPED");
}

// The queued body resolves with its argument only when it runs on the shared promise queue. The
// pooled body resolves true only when it runs on neither that queue nor the main thread. The
// throwing body's Rejection must reach the promise with its code and message.
TEST(PromiseTest, BodiesRunOnTheSharedQueueOrThePoolAndThrowingBodiesReject) {
  auto definition =
      ModuleDefinition("P")
          .promiseFunction("queued",
                           [](const Arguments& a, Promise p) {
                             p.resolve(sharedPromiseQueue().isCurrent() ? a[0] : Value("wrong"));
                           })
          .asyncPromiseFunction(
              "pooled",
              [](const Arguments&, Promise p) {
                p.resolve(!sharedPromiseQueue().isCurrent() && !dispatch::RunLoop::isMainThread());
              })
          .promiseFunction("throws", [](const Arguments&, Promise) -> void {
            throw Rejection{"ERR_X", "bad"};
          });
  auto queued = std::make_shared<Settlement>(), pooled = std::make_shared<Settlement>(),
       threw = std::make_shared<Settlement>();
  runPromiseFunction(*definition.findFunction("queued"), Arguments(ValueList{7}),
                     recordingPromise(queued));
  runPromiseFunction(*definition.findFunction("pooled"), Arguments(), recordingPromise(pooled));
  runPromiseFunction(*definition.findFunction("throws"), Arguments(), recordingPromise(threw));
  // Waits for both the queue and the pool before the results are read.
  dispatch::waitUntilIdle();
  EXPECT_EQ(queued->value, Value(7));
  EXPECT_EQ(pooled->value, Value(true));
  EXPECT_EQ(threw->code, "ERR_X");
  EXPECT_EQ(threw->message, "bad");
}

class EchoModule : public Module {
 public:
  using Module::Module;
  ModuleDefinition moduleDefinition() override {
    return ModuleDefinition("Echo").events({"onEcho"});
  }
};

class CountingCatalog : public ModuleCatalog {
 public:
  std::vector<std::pair<ModuleType, std::optional<std::string>>> moduleTypes() const override {
    // Two entries share the class name and have no new name, and one is renamed. Registration
    // keeps one module per name, giving "Echo" and "Renamed".
    return {{ModuleType::of<EchoModule>("EchoModule"), std::nullopt},
            {ModuleType::of<EchoModule>("EchoModule"), std::nullopt},
            {ModuleType::of<EchoModule>("EchoModule"), "Renamed"}};
  }
  Entitlements codeSignEntitlements() const override { return {{"group.test"}}; }
};

struct RecordingSink : EventSink {
  std::vector<std::string> events;
  // Each event is recorded as module.event followed by the payload's description.
  void deliverEvent(const std::string& module, const std::string& event, Value payload) override {
    events.push_back(module + "." + event + " " + payload.description());
  }
};

TEST(AppContextTest, RegistersModulesByDefinitionNameAndRoutesEvents) {
  CountingCatalog catalog;
  auto context = AppContext::create(catalog);
  EXPECT_EQ(context->entitlements().appGroups, (std::vector<std::string>{"group.test"}));
  context->registerModules(catalog);
  ASSERT_EQ(context->modules().size(), 2u);  // the duplicate name is left out
  EXPECT_EQ(context->modules()[0].name, "Echo");
  EXPECT_EQ(context->modules()[1].name, "Renamed");
  const auto* echo = context->findModule("Echo");
  ASSERT_TRUE(echo);
  // The module's weak context resolves to the same context that created it.
  EXPECT_EQ(echo->module->appContext(), context);

  auto sink = std::make_shared<RecordingSink>();
  echo->module->sendEvent("onEcho", ValueMap{{"x", 1}});  // no sink yet: dropped
  context->setEventSink(sink);
  echo->module->sendEvent("onEcho", ValueMap{{"x", 1}});
  // Only the event sent after setEventSink arrives, tagged with the module's registered name.
  EXPECT_EQ(sink->events, (std::vector<std::string>{R"(Echo.onEcho {"x":1})"}));
}

// Counts the calls of its promise body; its tasks reach it through its weak handle.
class CountingModule : public Module {
 public:
  using Module::Module;
  // Both bodies capture this; the counter is atomic because the pooled body runs off the queue's
  // thread.
  ModuleDefinition moduleDefinition() override {
    return ModuleDefinition("Counting")
        .promiseFunction("queued", [this](const Arguments&, Promise p) { p.resolve(++calls); })
        .asyncPromiseFunction("pooled",
                              [this](const Arguments&, Promise p) { p.resolve(++calls); });
  }
  std::atomic<int> calls{0};
};

TEST(WeakModuleTest, WorkThatOutlivesItsModuleDoesNothing) {
  CountingCatalog catalog;
  auto context = AppContext::create(catalog);
  // The module is found below by its definition name, "Counting", not by the class name passed
  // here.
  context->registerModule(std::make_shared<CountingModule>(context), "CountingModule");
  const auto* registered = context->findModule("Counting");
  ASSERT_TRUE(registered);
  auto module = std::dynamic_pointer_cast<CountingModule>(registered->module);
  auto queued = std::make_shared<Settlement>(), pooled = std::make_shared<Settlement>();
  int boundRuns = 0;
  auto bound =
      module->weakHandle(module.get()).bind([&](CountingModule& m, int add) { boundRuns += add; });
  bound(2);
  EXPECT_EQ(boundRuns, 2);
  {
    // Both bodies are queued behind held work; the module goes before either starts.
    dispatch::ScopedPoolHoldForTesting hold;
    std::promise<void> release;
    auto released = release.get_future().share();
    // The shared queue is blocked until release, so the queued body cannot start before the module
    // is dropped.
    sharedPromiseQueue().async([released] { released.wait(); });
    runPromiseFunction(*registered->definition.findFunction("queued"), Arguments(),
                       recordingPromise(queued));
    runPromiseFunction(*registered->definition.findFunction("pooled"), Arguments(),
                       recordingPromise(pooled));
    std::weak_ptr<CountingModule> gone = module;
    // With the test's pointer and the context both gone, gone.expired shows nothing else kept the
    // module alive.
    module.reset();
    context.reset();  // the framework lets go of its modules
    EXPECT_TRUE(gone.expired());
    // Unblocks the queue; the waiting bodies then find no module.
    release.set_value();
  }
  dispatch::waitUntilIdle();
  // Neither body ran, so each promise was destroyed unsettled and rejected as dropped.
  EXPECT_EQ(queued->code, "ERR_PROMISE_DROPPED");
  EXPECT_EQ(pooled->code, "ERR_PROMISE_DROPPED");
  bound(5);
  // The bound lambda's weak pointer no longer locks, so boundRuns stays at 2.
  EXPECT_EQ(boundRuns, 2);  // the bound call did nothing

  // A module on the stack has no shared owner: its handle is empty.
  CountingModule unowned{std::weak_ptr<AppContext>()};
  // weak_from_this is empty for an object not owned by a shared_ptr, so weakHandle returns an
  // empty handle.
  EXPECT_FALSE(unowned.weakHandle(&unowned).lock());
}

}  // namespace
}  // namespace moduleframework
