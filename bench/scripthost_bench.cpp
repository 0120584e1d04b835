// One synchronous native-module call from a script loop, beside a bare JavaScriptCore callback
// doing the same work (adding two numbers), both on the calling thread.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/script_engine_floor.h"
#include "platform/foundation/clock.h"
#include "platform/moduleframework/module_catalog.h"

namespace {

// Each timed iteration makes this many script calls, so items processed are iterations times 1000
// and the reported rate is per call.
constexpr int kCallsPerLoop = 1000;

// The native side of moduleLoop: a module named Adder whose one function, add, is called
// synchronously from script.
class AdderModule : public moduleframework::Module {
 public:
  using Module::Module;
  moduleframework::ModuleDefinition moduleDefinition() override {
    return moduleframework::ModuleDefinition("Adder").function(
        "add", [](const moduleframework::Arguments& args) {
          const double* a = args[0].ifNumber();
          const double* b = args[1].ifNumber();
          // When either argument is not a number, add answers 0.0 rather than failing.
          return moduleframework::Value(a && b ? *a + *b : 0.0);
        });
  }
};

// Made once per benchmark, before timing starts: one app context with the adder module registered,
// a script context over it, the bare global callback and both script loops.
struct Fixture {
  Fixture() {
    appContext = moduleframework::AppContext::create(moduleframework::ModuleCatalog());
    appContext->registerModule(std::make_shared<AdderModule>(appContext), "AdderModule");
    scripthost::ScriptContext::Options options;
    options.appContext = appContext;
    // Posted jobs are discarded, so only work done synchronously on this thread is measured.
    options.post = [](scripthost::ScriptJob) {};
    context = std::make_unique<scripthost::ScriptContext>(std::move(options));
    // Installed as the global bareAdd, the name bareLoop calls.
    floors::defineBareAdder(*context, "bareAdd");
    (void)context->evaluate(R"(
      const adder = requireModule("Adder");
      function moduleLoop(n) { let s = 0; for (let i = 0; i < n; i++) s = adder.add(s, 1); return s; }
      function bareLoop(n) { let s = 0; for (let i = 0; i < n; i++) s = bareAdd(s, 1); return s; }
    )",
                            "bench.js");
  }
  void runLoop(const char* function) {
    // DoNotOptimize keeps the loop's result observed, so the call is not dropped as unused.
    benchmark::DoNotOptimize(floors::callGlobalFunction(*context, function, kCallsPerLoop));
  }
  std::shared_ptr<moduleframework::AppContext> appContext;
  std::unique_ptr<scripthost::ScriptContext> context;
};

void BM_ModuleSyncCall(benchmark::State& state) {
  Fixture fixture;
  for (auto _ : state) fixture.runLoop("moduleLoop");
  state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
}
BENCHMARK(BM_ModuleSyncCall);

void BM_BareCallback(benchmark::State& state) {
  Fixture fixture;
  for (auto _ : state) fixture.runLoop("bareLoop");
  state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
}
BENCHMARK(BM_BareCallback);

// Timers: n set with scattered delays, every other one cleared, the rest fired. Kept ordered by
// deadline, each step costs a logarithm of their number, so the time per timer barely grows
// with n.
void BM_SetClearAndFireTimers(benchmark::State& state) {
  Fixture fixture;
  (void)fixture.context->evaluate(R"(
    function setClearFire(n) {
      const ids = [];
      for (let i = 0; i < n; i++) ids.push(setTimeout(() => {}, (i * 7919) % n));
      for (let i = 0; i < n; i += 2) clearTimeout(ids[i]);
    }
  )",
                                  "timers.js");
  // Built once outside the timed loop, for example setClearFire(1000) for the first range.
  const std::string call = "setClearFire(" + std::to_string(state.range(0)) + ")";
  // A deadline 1e12 seconds past now lies beyond every delay, since each delay is (i * 7919) % n
  // and so below n; runDueTimers therefore fires all timers that were not cleared.
  const auto later = foundation::Clock::uptime().addingSeconds(1e12);
  for (auto _ : state) {
    (void)fixture.context->evaluate(call, "timers.js");
    // Firing is inside the timed iteration, so each measured step covers setting, clearing and
    // firing.
    fixture.context->runDueTimers(later);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  // Gives n to the library's complexity fit, which Complexity() below asks for.
  state.SetComplexityN(state.range(0));
}
// Runs n = 1000, 10000 and 100000.
BENCHMARK(BM_SetClearAndFireTimers)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

}  // namespace

BENCHMARK_MAIN();
