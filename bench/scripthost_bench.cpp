// One synchronous native-module call from a script loop, beside a bare JavaScriptCore callback
// doing the same work (adding two numbers), both on the calling thread.
#include <benchmark/benchmark.h>

#include "platform/modules/module_catalog.h"
#include "platform/scripthost/script_context.h"

namespace {

constexpr int kCallsPerLoop = 1000;

class AdderModule : public modules::Module {
 public:
  using Module::Module;
  modules::ModuleDefinition moduleDefinition() override {
    return modules::ModuleDefinition("Adder").function("add", [](const modules::Arguments& args) {
      const double* a = args[0].ifNumber();
      const double* b = args[1].ifNumber();
      return modules::Value(a && b ? *a + *b : 0.0);
    });
  }
};

JSValueRef bareAdd(JSContextRef context, JSObjectRef, JSObjectRef, size_t argc,
                   const JSValueRef argv[], JSValueRef*) {
  double a = argc > 0 ? JSValueToNumber(context, argv[0], nullptr) : 0;
  double b = argc > 1 ? JSValueToNumber(context, argv[1], nullptr) : 0;
  return JSValueMakeNumber(context, a + b);
}

struct Fixture {
  Fixture() {
    appContext = modules::AppContext::create(modules::ModuleCatalog());
    appContext->registerModule(std::make_shared<AdderModule>(appContext), "AdderModule");
    scripthost::ScriptContext::Options options;
    options.appContext = appContext;
    options.post = [](scripthost::ScriptJob) {};
    context = std::make_unique<scripthost::ScriptContext>(std::move(options));
    JSGlobalContextRef js = context->jsContext();
    JSStringRef name = JSStringCreateWithUTF8CString("bareAdd");
    JSObjectSetProperty(js, JSContextGetGlobalObject(js), name,
                        JSObjectMakeFunctionWithCallback(js, name, bareAdd),
                        kJSPropertyAttributeNone, nullptr);
    JSStringRelease(name);
    (void)context->evaluate(R"(
      const adder = requireModule("Adder");
      function moduleLoop(n) { let s = 0; for (let i = 0; i < n; i++) s = adder.add(s, 1); return s; }
      function bareLoop(n) { let s = 0; for (let i = 0; i < n; i++) s = bareAdd(s, 1); return s; }
    )",
                            "bench.js");
  }
  void runLoop(const char* function) {
    JSGlobalContextRef js = context->jsContext();
    JSStringRef name = JSStringCreateWithUTF8CString(function);
    JSObjectRef loop = JSValueToObject(
        js, JSObjectGetProperty(js, JSContextGetGlobalObject(js), name, nullptr), nullptr);
    JSStringRelease(name);
    JSValueRef count = JSValueMakeNumber(js, kCallsPerLoop);
    JSValueRef result = JSObjectCallAsFunction(js, loop, nullptr, 1, &count, nullptr);
    benchmark::DoNotOptimize(JSValueToNumber(js, result, nullptr));
  }
  std::shared_ptr<modules::AppContext> appContext;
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

}  // namespace

BENCHMARK_MAIN();
