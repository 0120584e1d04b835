// Fuzzes a script value crossing into native code through the binding. The input is a small
// program that builds one value with the engine (numbers of every kind, strings with lone
// surrogates, lists, maps, shared and self-containing objects, sparse lists, Proxies whose traps
// throw, throwing getters, functions, symbols, BigInts), which is then passed to a native
// function. Either the script sees an exception and nothing was called, or the function gets a
// plain value within the bounds that goes back to the script and returns unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/moduleframework/module_catalog.h"
#include "platform/scripthost/script_context.h"
#include "platform/scripthost/script_value.h"

namespace {

using moduleframework::Value;

struct Probe {
  bool called = false;
  Value received;
};
Probe probe;

class ProbeModule : public moduleframework::Module {
 public:
  using Module::Module;
  moduleframework::ModuleDefinition moduleDefinition() override {
    return moduleframework::ModuleDefinition("Probe").function(
        "take", [](const moduleframework::Arguments& args) {
          probe.called = true;
          probe.received = args[0];
        });
  }
};

// Depth and number of values, to hold the binding to its bounds.
void measure(const Value& value, int depth, int& deepest, size_t& count) {
  ++count;
  if (depth > deepest) deepest = depth;
  if (const auto* list = value.ifList()) {
    for (const auto& element : *list) measure(element, depth + 1, deepest, count);
  } else if (const auto* map = value.ifMap()) {
    for (const auto& [key, member] : *map) measure(member, depth + 1, deepest, count);
  }
}

struct Harness {
  Harness() {
    appContext = moduleframework::AppContext::create(moduleframework::ModuleCatalog());
    appContext->registerModule(std::make_shared<ProbeModule>(appContext), "ProbeModule");
    scripthost::ScriptContext::Options options;
    options.appContext = appContext;
    options.post = [](scripthost::ScriptJob) {};
    options.log = [](std::string_view) {};
    options.error = [](std::string_view) {};
    context = std::make_unique<scripthost::ScriptContext>(std::move(options));
    (void)context->evaluate(R"(
      globalThis.fuzz = {
        take: requireModule("Probe").take,
        sparse: (n) => { const a = []; a.length = n; return a; },
        proxy: (v, k) => new Proxy(Object(v), {[["ownKeys", "get", "getOwnPropertyDescriptor",
            "getPrototypeOf"][k % 4]]() { throw new Error("trap"); }}),
        getter: () => ({get x() { throw new Error("getter"); }}),
        odd: (k) => [Symbol("s"), () => 1, 10n, undefined, new Date(0), /x/][k % 6],
        cycle: (v) => { const o = {v}; o.self = o; return o; },
        pair: (v) => ({a: v, b: v}),
        nest: (v, n) => { for (let i = 0; i < n; i++) v = [v]; return v; },
      };
    )",
                            "fuzz.js");
    JSContextRef ctx = context->jsContext();
    JSStringRef name = JSStringCreateWithUTF8CString("fuzz");
    helpers = JSValueToObject(
        ctx, JSObjectGetProperty(ctx, JSContextGetGlobalObject(ctx), name, nullptr), nullptr);
    JSStringRelease(name);
    JSValueProtect(ctx, helpers);
  }

  JSValueRef call(const char* helper, std::vector<JSValueRef> arguments, JSValueRef* exception) {
    JSContextRef ctx = context->jsContext();
    JSStringRef name = JSStringCreateWithUTF8CString(helper);
    JSValueRef function = JSObjectGetProperty(ctx, helpers, name, nullptr);
    JSStringRelease(name);
    return JSObjectCallAsFunction(ctx, JSValueToObject(ctx, function, nullptr), nullptr,
                                  arguments.size(), arguments.data(), exception);
  }

  std::shared_ptr<moduleframework::AppContext> appContext;
  std::unique_ptr<scripthost::ScriptContext> context;
  JSObjectRef helpers = nullptr;
};

// Reads the input front to back; past its end every read answers zero.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool done() const { return at >= size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  uint32_t word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w = (w << 8) | byte();
    return w;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness* harness = new Harness;
  JSContextRef ctx = harness->context->jsContext();
  Reader in{data, size};
  std::vector<JSValueRef> stack;  // each value protected while it is held here
  std::vector<JSValueRef> used;   // taken off the stack; still protected until the end
  auto push = [&](JSValueRef value) {
    if (!value) value = JSValueMakeUndefined(ctx);
    JSValueProtect(ctx, value);
    stack.push_back(value);
  };
  auto pop = [&]() -> JSValueRef {
    if (stack.empty()) return JSValueMakeNull(ctx);
    JSValueRef value = stack.back();
    stack.pop_back();
    used.push_back(value);
    return value;
  };
  auto popMany = [&](size_t count) {
    std::vector<JSValueRef> values;
    for (size_t i = 0; i < count && !stack.empty(); ++i) {
      values.push_back(stack.back());
      stack.pop_back();
    }
    return values;  // still protected: the caller unprotects them once used
  };
  for (int step = 0; step < 64 && !in.done(); ++step) {
    JSValueRef ignored = nullptr;
    switch (in.byte() % 14) {
      case 0: {
        uint64_t bits = (uint64_t{in.word()} << 32) | in.word();
        double number;
        std::memcpy(&number, &bits, sizeof number);
        push(JSValueMakeNumber(ctx, number));
        break;
      }
      case 1:
        push(JSValueMakeNumber(ctx, static_cast<int8_t>(in.byte())));
        break;
      case 2: {
        std::vector<JSChar> units(in.byte() % 16);
        for (auto& unit : units) unit = static_cast<JSChar>((in.byte() << 8) | in.byte());
        JSStringRef text = JSStringCreateWithCharacters(units.data(), units.size());
        push(JSValueMakeString(ctx, text));
        JSStringRelease(text);
        break;
      }
      case 3:
        push(in.byte() % 2 ? JSValueMakeNull(ctx) : JSValueMakeUndefined(ctx));
        break;
      case 4: {
        auto elements = popMany(in.byte() % 8);
        push(JSObjectMakeArray(ctx, elements.size(), elements.data(), nullptr));
        for (auto element : elements) JSValueUnprotect(ctx, element);
        break;
      }
      case 5: {
        auto members = popMany(in.byte() % 8);
        JSObjectRef object = JSObjectMake(ctx, nullptr, nullptr);
        for (auto member : members) {
          char key[2] = {static_cast<char>('a' + in.byte() % 26), 0};
          JSStringRef name = JSStringCreateWithUTF8CString(key);
          JSObjectSetProperty(ctx, object, name, member, kJSPropertyAttributeNone, nullptr);
          JSStringRelease(name);
          JSValueUnprotect(ctx, member);
        }
        push(object);
        break;
      }
      case 6:
        if (!stack.empty()) push(stack.back());  // the same object twice: shared
        break;
      case 7:
        push(harness->call("pair", {pop()}, &ignored));
        break;
      case 8:
        push(harness->call("sparse", {JSValueMakeNumber(ctx, in.word())}, &ignored));
        break;
      case 9:
        push(harness->call("proxy", {pop(), JSValueMakeNumber(ctx, in.byte())}, &ignored));
        break;
      case 10:
        push(harness->call("getter", {}, &ignored));
        break;
      case 11:
        push(harness->call("odd", {JSValueMakeNumber(ctx, in.byte())}, &ignored));
        break;
      case 12:
        push(harness->call("cycle", {pop()}, &ignored));
        break;
      case 13:
        push(harness->call("nest", {pop(), JSValueMakeNumber(ctx, in.byte())}, &ignored));
        break;
    }
  }
  JSValueRef argument = stack.empty() ? JSValueMakeUndefined(ctx) : stack.back();
  probe = Probe();
  JSValueRef exception = nullptr;
  harness->call("take", {argument}, &exception);
  for (auto value : stack) JSValueUnprotect(ctx, value);
  for (auto value : used) JSValueUnprotect(ctx, value);
  if (exception && probe.called) std::abort();  // called although the script saw an error
  if (!exception) {
    if (!probe.called) std::abort();
    int deepest = 0;
    size_t count = 0;
    measure(probe.received, 0, deepest, count);
    if (deepest > 200 || count > 1'000'000) std::abort();
    // Back to the script and in again: the same plain value.
    Value received = std::move(probe.received);
    auto again = scripthost::valueFromScript(ctx, scripthost::valueToScript(ctx, received));
    if (!again || again->description() != received.description()) std::abort();
  }
  probe = Probe();
  return 0;
}
