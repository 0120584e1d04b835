#include "platform/scripthost/script_context.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include "platform/foundation/clock.h"
#include "platform/foundation/line_output.h"
#include "platform/foundation/text.h"

// g++ 12 reports the bool alternative of Value's variant as maybe uninitialized when an ErrorOr
// is built from it; it is initialized (a known false positive of that compiler).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace scripthost {

using moduleframework::Value;
using moduleframework::ValueList;
using moduleframework::ValueMap;

namespace {

// Bounds of one value passed from the script to native code. The depth guards the script
// thread's stack; the size bounds what one call may make the app allocate.
constexpr int kMaxDepth = 200;
constexpr size_t kMaxValues = 1'000'000;
constexpr size_t kMaxTextUnits = 64 * 1024 * 1024;

// An owned JavaScriptCore string made from UTF-8 (or WTF-8) text.
class JSString {
 public:
  explicit JSString(std::string_view text) {
    std::u16string utf16 = foundation::utf16FromWtf8(text);
    ref_ =
        JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(utf16.data()), utf16.size());
  }
  ~JSString() { JSStringRelease(ref_); }
  JSString(const JSString&) = delete;
  JSString& operator=(const JSString&) = delete;
  operator JSStringRef() const { return ref_; }

 private:
  JSStringRef ref_;
};

std::string fromJSString(JSStringRef string) {
  const JSChar* characters = JSStringGetCharactersPtr(string);
  size_t length = JSStringGetLength(string);
  return foundation::wtf8FromUtf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(characters), length));
}

JSValueRef makeString(JSContextRef context, std::string_view text) {
  JSString string(text);
  return JSValueMakeString(context, string);
}

JSValueRef getProperty(JSContextRef context, JSObjectRef object, const char* name) {
  JSString key(name);
  return JSObjectGetProperty(context, object, key, nullptr);
}

// A new error object of the global constructor `kind` ("Error", "TypeError"), with a code
// member when one is given.
JSObjectRef makeError(JSContextRef context, const char* kind, std::string_view message,
                      const std::string* code = nullptr) {
  JSValueRef argument = makeString(context, message);
  JSObjectRef error = nullptr;
  JSValueRef constructor = getProperty(context, JSContextGetGlobalObject(context), kind);
  if (JSValueIsObject(context, constructor)) {
    JSValueRef exception = nullptr;
    error = JSObjectCallAsConstructor(context, const_cast<JSObjectRef>(constructor), 1, &argument,
                                      &exception);
    if (exception) error = nullptr;
  }
  if (!error) error = JSObjectMakeError(context, 1, &argument, nullptr);
  if (code) {
    JSString key("code");
    JSObjectSetProperty(context, error, key, makeString(context, *code), kJSPropertyAttributeNone,
                        nullptr);
  }
  return error;
}

foundation::Error conversionError(std::string message) {
  return foundation::Error("ScriptHost", ScriptHostError::noPlainValueForm, std::move(message));
}

// A value beyond the conversion's bounds: told as it is, without the path to where it was met.
foundation::Error boundsError(std::string message) {
  return foundation::Error("ScriptHost", ScriptHostError::beyondBounds, std::move(message));
}

// Walks one script value into a plain value, within the bounds: nesting, the number of values
// and the amount of text. The bounds are checked before anything large is made (a sparse list
// of 2^32 - 1 holes fails at once), and they count what would be made, so members that share
// one object are counted each time they appear.
class Converter {
 public:
  explicit Converter(JSContextRef context) : context_(context) {}

  foundation::ErrorOr<Value> convert(JSValueRef value, int depth) {
    if (depth > kMaxDepth) {
      return boundsError("the value is nested more than " + std::to_string(kMaxDepth) +
                         " levels deep (or contains itself)");
    }
    TRY(count(1, 0));
    switch (JSValueGetType(context_, value)) {
      case kJSTypeUndefined:
      case kJSTypeNull:
        return Value();
      case kJSTypeBoolean:
        return Value(JSValueToBoolean(context_, value));
      case kJSTypeNumber:
        return Value(JSValueToNumber(context_, value, nullptr));
      case kJSTypeString:
        return Value(TRY(string(value)));
      case kJSTypeSymbol:
        return conversionError("a symbol has no plain-value form");
      case kJSTypeObject:
        return object(value, depth);
      default:
        return conversionError("a BigInt has no plain-value form");
    }
  }

  // The exception the script raised while its value was read (a getter or a Proxy trap), if any.
  JSValueRef thrown() const { return thrown_; }

 private:
  foundation::ErrorOr<void> count(size_t values, size_t textUnits) {
    values_ += values;
    textUnits_ += textUnits;
    if (values_ > kMaxValues) return tooManyValues();
    if (textUnits_ > kMaxTextUnits) {
      return boundsError("the value is too large to pass: more than " +
                         std::to_string(kMaxTextUnits) + " characters of text");
    }
    return {};
  }
  static foundation::Error tooManyValues() {
    return boundsError("the value is too large to pass: more than " + std::to_string(kMaxValues) +
                       " values");
  }

  foundation::ErrorOr<std::string> string(JSValueRef value) {
    JSStringRef string = JSValueToStringCopy(context_, value, nullptr);
    if (!string) return std::string();
    auto counted = count(0, JSStringGetLength(string));
    std::string text = counted ? fromJSString(string) : std::string();
    JSStringRelease(string);
    if (!counted) return counted.error();
    return text;
  }

  // Reading members runs script (getters, Proxy traps); what it throws ends the conversion.
  foundation::Error threw(std::string what, JSValueRef exception) {
    thrown_ = exception;
    return conversionError(what + " threw " + stringFromScript(context_, exception));
  }

  foundation::ErrorOr<Value> object(JSValueRef value, int depth) {
    JSObjectRef object = JSValueToObject(context_, value, nullptr);
    if (JSObjectIsFunction(context_, object)) {
      return conversionError("a function has no plain-value form");
    }
    if (JSValueIsArray(context_, value)) {
      double length = JSValueToNumber(context_, getProperty(context_, object, "length"), nullptr);
      // A list makes one value per index, holes included: refuse it before making any.
      if (!(length <= static_cast<double>(kMaxValues - values_))) return tooManyValues();
      ValueList list;
      for (unsigned i = 0; i < static_cast<unsigned>(length); ++i) {
        JSValueRef exception = nullptr;
        JSValueRef element = JSObjectGetPropertyAtIndex(context_, object, i, &exception);
        if (exception) return threw("reading list element " + std::to_string(i), exception);
        auto converted = convert(element, depth + 1);
        if (!converted) return converted;
        list.push_back(std::move(converted.value()));
      }
      return Value(std::move(list));
    }
    // The enumerable members and their values, read by the script itself so that a throwing
    // getter or Proxy trap surfaces here as an exception rather than staying pending.
    JSValueRef exception = nullptr;
    JSValueRef argument = object;
    JSValueRef pairs =
        JSObjectCallAsFunction(context_, membersFunction(), nullptr, 1, &argument, &exception);
    if (exception) return threw("reading its members", exception);
    JSObjectRef pairList = JSValueToObject(context_, pairs, nullptr);
    double length = JSValueToNumber(context_, getProperty(context_, pairList, "length"), nullptr);
    unsigned members = static_cast<unsigned>(length) / 2;
    ValueMap map;
    for (unsigned i = 0; i < members; ++i) {
      JSValueRef name = JSObjectGetPropertyAtIndex(context_, pairList, 2 * i, nullptr);
      JSValueRef member = JSObjectGetPropertyAtIndex(context_, pairList, 2 * i + 1, nullptr);
      if (JSValueIsUndefined(context_, member)) continue;  // undefined members are absent
      std::string key = TRY(string(name));
      auto converted = convert(member, depth + 1);
      if (!converted && converted.error().hasCode(ScriptHostError::beyondBounds)) return converted;
      if (!converted) {
        return conversionError("member \"" + key +
                               "\": " + converted.error().localizedDescription());
      }
      map.emplace(std::move(key), std::move(converted.value()));
    }
    return Value(std::move(map));
  }

  // (object) => [name, value, name, value, ...] for its enumerable string-keyed members, own and
  // inherited, as for...in lists them. Made once per conversion.
  JSObjectRef membersFunction() {
    if (!members_) {
      JSString parameter("o");
      JSStringRef parameters[] = {parameter};
      JSString body("const pairs = []; for (const k in o) pairs.push(k, o[k]); return pairs;");
      members_ = JSObjectMakeFunction(context_, nullptr, 1, parameters, body, nullptr, 1, nullptr);
    }
    return members_;
  }

  JSContextRef context_;
  JSObjectRef members_ = nullptr;
  JSValueRef thrown_ = nullptr;
  size_t values_ = 0;
  size_t textUnits_ = 0;
};

}  // namespace

std::string stringFromScript(JSContextRef context, JSValueRef value) {
  JSStringRef string = JSValueToStringCopy(context, value, nullptr);
  if (!string) return {};
  std::string text = fromJSString(string);
  JSStringRelease(string);
  return text;
}

foundation::ErrorOr<Value> valueFromScript(JSContextRef context, JSValueRef value,
                                           JSValueRef* exception) {
  Converter converter(context);
  auto converted = converter.convert(value, 0);
  if (!converted && exception && converter.thrown()) *exception = converter.thrown();
  return converted;
}

JSValueRef valueToScript(JSContextRef context, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::null:
      return JSValueMakeNull(context);
    case Value::Kind::boolean:
      return JSValueMakeBoolean(context, *value.ifBool());
    case Value::Kind::number:
      return JSValueMakeNumber(context, *value.ifNumber());
    case Value::Kind::string:
      return makeString(context, *value.ifString());
    case Value::Kind::list: {
      // Elements are set one by one so each new value is reachable (on the stack or in the
      // array) whenever the collector runs.
      JSObjectRef array = JSObjectMakeArray(context, 0, nullptr, nullptr);
      unsigned index = 0;
      for (const Value& element : *value.ifList()) {
        JSValueRef converted = valueToScript(context, element);
        JSObjectSetPropertyAtIndex(context, array, index++, converted, nullptr);
      }
      return array;
    }
    case Value::Kind::map: {
      JSObjectRef object = JSObjectMake(context, nullptr, nullptr);
      for (const auto& [key, member] : *value.ifMap()) {
        JSValueRef converted = valueToScript(context, member);
        JSString name(key);
        JSObjectSetProperty(context, object, name, converted, kJSPropertyAttributeNone, nullptr);
      }
      return object;
    }
  }
  return JSValueMakeUndefined(context);
}

namespace {
// One engine (virtual machine) for the process, shared by every context in turn: contexts come
// and go with their hosts while the engine stays, so a new host starts without building an engine
// and the engine's own teardown (which trips the sanitizers' type checks, the engine being built
// without type information) never runs. The engine's lock serialises contexts on different
// threads.
JSContextGroupRef engineGroup() {
  static JSContextGroupRef group = JSContextGroupCreate();
  return group;
}
}  // namespace

struct ScriptContext::NativeFunction {
  Callback callback;
};

ScriptContext::ScriptContext(Options options) : options_(std::move(options)) {
  if (!options_.log)
    options_.log = [](std::string_view line) { moduleframework::writeLogLine(line); };
  if (!options_.error) {
    options_.error = [](std::string_view line) { foundation::writeLine(stderr, line); };
  }
  JSClassDefinition definition = kJSClassDefinitionEmpty;
  definition.className = "NativeFunction";
  definition.callAsFunction = [](JSContextRef context, JSObjectRef function, JSObjectRef thisObject,
                                 size_t argc, const JSValueRef argv[],
                                 JSValueRef* exception) -> JSValueRef {
    auto* native = static_cast<NativeFunction*>(JSObjectGetPrivate(function));
    if (!native) return JSValueMakeUndefined(context);
    return native->callback(context, thisObject, argc, argv, exception);
  };
  definition.finalize = [](JSObjectRef object) {
    delete static_cast<NativeFunction*>(JSObjectGetPrivate(object));
  };
  functionClass_ = JSClassCreate(&definition);
  context_ = JSGlobalContextCreateInGroup(engineGroup(), nullptr);
  installGlobals();
}

ScriptContext::~ScriptContext() {
  KOURTLY_DCHECK_ON_SEQUENCE(sequence_);
  auto unprotect = [&](JSValueRef value) {
    if (value) JSValueUnprotect(context_, value);
  };
  for (auto& [name, object] : moduleObjects_) unprotect(object);
  for (auto& [name, listeners] : moduleListeners_) {
    for (auto& listener : listeners) unprotect(listener.function);
  }
  for (auto& [id, function] : linkingListeners_) unprotect(function);
  for (auto& [name, function] : rootComponents_) unprotect(function);
  for (auto& [id, timer] : timers_) {
    unprotect(timer.function);
    for (auto argument : timer.arguments) unprotect(argument);
  }
  for (auto& [id, promise] : promises_) {
    unprotect(promise.resolve);
    unprotect(promise.reject);
  }
  JSGlobalContextRelease(context_);
  JSClassRelease(functionClass_);
}

JSObjectRef ScriptContext::makeFunction(Callback callback) {
  return JSObjectMake(context_, functionClass_, new NativeFunction{std::move(callback)});
}

void ScriptContext::setProperty(JSObjectRef object, const char* name, JSValueRef value) {
  JSString key(name);
  JSObjectSetProperty(context_, object, key, value, kJSPropertyAttributeNone, nullptr);
}

namespace {
bool isFunction(JSContextRef context, JSValueRef value) {
  return JSValueIsObject(context, value) &&
         JSObjectIsFunction(context, JSValueToObject(context, value, nullptr));
}
JSValueRef throwError(JSContextRef context, JSValueRef* exception, const char* kind,
                      std::string_view message, const std::string* code = nullptr) {
  *exception = makeError(context, kind, message, code);
  return JSValueMakeUndefined(context);
}
}  // namespace

JSValueRef ScriptContext::bindNativeFailure(JSValueRef* exception, std::string_view fallbackMessage,
                                            const std::function<JSValueRef()>& call) {
  try {
    return call();
  } catch (...) {
    auto failure = moduleframework::failureOf(std::current_exception(), fallbackMessage);
    return throwError(context_, exception, "Error", failure.message, &failure.code);
  }
}

void ScriptContext::installGlobals() {
  JSObjectRef global = JSContextGetGlobalObject(context_);

  setProperty(global, "requireModule",
              makeFunction([this](JSContextRef ctx, JSObjectRef, size_t argc,
                                  const JSValueRef argv[], JSValueRef* exception) -> JSValueRef {
                if (argc < 1 || !JSValueIsString(ctx, argv[0])) {
                  return throwError(ctx, exception, "TypeError",
                                    "requireModule takes a module name");
                }
                return requireModule(stringFromScript(ctx, argv[0]), exception);
              }));

  setProperty(global, "registerRootComponent",
              makeFunction([this](JSContextRef ctx, JSObjectRef, size_t argc,
                                  const JSValueRef argv[], JSValueRef* exception) -> JSValueRef {
                if (argc < 2 || !JSValueIsString(ctx, argv[0]) || !isFunction(ctx, argv[1])) {
                  return throwError(ctx, exception, "TypeError",
                                    "registerRootComponent takes a name and a function");
                }
                std::string name = stringFromScript(ctx, argv[0]);
                JSObjectRef function = JSValueToObject(ctx, argv[1], nullptr);
                JSValueProtect(ctx, function);
                auto [it, inserted] = rootComponents_.try_emplace(name, function);
                if (!inserted) {
                  JSValueUnprotect(ctx, it->second);
                  it->second = function;
                }
                return JSValueMakeUndefined(ctx);
              }));

  JSObjectRef linking = JSObjectMake(context_, nullptr, nullptr);
  setProperty(linking, "addListener",
              makeFunction([this](JSContextRef ctx, JSObjectRef, size_t argc,
                                  const JSValueRef argv[], JSValueRef* exception) -> JSValueRef {
                if (argc < 1 || !isFunction(ctx, argv[0])) {
                  return throwError(ctx, exception, "TypeError",
                                    "linking.addListener takes a function");
                }
                JSObjectRef function = JSValueToObject(ctx, argv[0], nullptr);
                JSValueProtect(ctx, function);
                uint64_t id = nextId_++;
                linkingListeners_.emplace_back(id, function);
                return makeRemover([this, id](JSValueRef*) {
                  for (auto it = linkingListeners_.begin(); it != linkingListeners_.end(); ++it) {
                    if (it->first == id) {
                      JSValueUnprotect(context_, it->second);
                      linkingListeners_.erase(it);
                      return;
                    }
                  }
                });
              }));
  setProperty(global, "linking", linking);

  JSObjectRef console = JSObjectMake(context_, nullptr, nullptr);
  auto consoleWriter = [this](bool toError) {
    return makeFunction([this, toError](JSContextRef, JSObjectRef, size_t argc,
                                        const JSValueRef argv[], JSValueRef*) -> JSValueRef {
      std::string line = consoleText(argc, argv);
      (toError ? options_.error : options_.log)(line);
      return JSValueMakeUndefined(context_);
    });
  };
  setProperty(console, "log", consoleWriter(false));
  setProperty(console, "info", consoleWriter(false));
  setProperty(console, "warn", consoleWriter(true));
  setProperty(console, "error", consoleWriter(true));
  setProperty(global, "console", console);

  setProperty(global, "setTimeout",
              makeFunction([this](JSContextRef ctx, JSObjectRef, size_t argc,
                                  const JSValueRef argv[], JSValueRef* exception) -> JSValueRef {
                if (argc < 1 || !isFunction(ctx, argv[0])) {
                  return throwError(ctx, exception, "TypeError", "setTimeout takes a function");
                }
                double milliseconds = argc >= 2 ? JSValueToNumber(ctx, argv[1], nullptr) : 0;
                if (!(milliseconds > 0)) milliseconds = 0;  // NaN and negative delays run next
                Timer timer;
                timer.id = nextId_++;
                timer.deadline = foundation::Clock::uptime().addingSeconds(milliseconds / 1000.0);
                timer.function = JSValueToObject(ctx, argv[0], nullptr);
                JSValueProtect(ctx, timer.function);
                for (size_t i = 2; i < argc; ++i) {
                  JSValueProtect(ctx, argv[i]);
                  timer.arguments.push_back(argv[i]);
                }
                uint64_t id = timer.id;
                timerQueue_.emplace(timer.deadline, id);
                timers_.emplace(id, std::move(timer));
                return JSValueMakeNumber(ctx, static_cast<double>(id));
              }));

  setProperty(global, "clearTimeout",
              makeFunction([this](JSContextRef ctx, JSObjectRef, size_t argc,
                                  const JSValueRef argv[], JSValueRef*) -> JSValueRef {
                if (argc < 1 || !JSValueIsNumber(ctx, argv[0])) return JSValueMakeUndefined(ctx);
                double id = JSValueToNumber(ctx, argv[0], nullptr);
                // Ids are whole numbers from 1 up; anything else names no timer.
                if (!(id >= 1 && id < 9007199254740992.0) || id != std::floor(id)) {
                  return JSValueMakeUndefined(ctx);
                }
                if (auto it = timers_.find(static_cast<uint64_t>(id)); it != timers_.end()) {
                  timerQueue_.erase({it->second.deadline, it->first});
                  JSValueUnprotect(ctx, it->second.function);
                  for (auto argument : it->second.arguments) JSValueUnprotect(ctx, argument);
                  timers_.erase(it);
                }
                return JSValueMakeUndefined(ctx);
              }));

  // Date.now() reads the platform clock's wall clock (whole milliseconds, as the engine's own),
  // so a script's dates follow the one clock the host's dates and tests use.
  JSObjectRef date = JSValueToObject(context_, getProperty(context_, global, "Date"), nullptr);
  setProperty(date, "now",
              makeFunction([](JSContextRef ctx, JSObjectRef, size_t, const JSValueRef[],
                              JSValueRef*) -> JSValueRef {
                double seconds = foundation::Clock::now().timeIntervalSince1970();
                return JSValueMakeNumber(ctx, std::floor(seconds * 1000));
              }));
}

JSObjectRef ScriptContext::makeRemover(std::function<void(JSValueRef* exception)> remove) {
  JSObjectRef subscription = JSObjectMake(context_, nullptr, nullptr);
  auto once = std::make_shared<std::function<void(JSValueRef*)>>(std::move(remove));
  setProperty(subscription, "remove",
              makeFunction([once](JSContextRef ctx, JSObjectRef, size_t, const JSValueRef[],
                                  JSValueRef* exception) -> JSValueRef {
                if (*once) {
                  auto remove = std::move(*once);
                  *once = nullptr;
                  remove(exception);
                }
                return JSValueMakeUndefined(ctx);
              }));
  return subscription;
}

JSValueRef ScriptContext::requireModule(const std::string& name, JSValueRef* exception) {
  if (auto it = moduleObjects_.find(name); it != moduleObjects_.end()) return it->second;
  const moduleframework::AppContext::RegisteredModule* module =
      options_.appContext ? options_.appContext->findModule(name) : nullptr;
  if (!module) {
    return throwError(context_, exception, "Error", "Cannot find native module '" + name + "'");
  }
  JSObjectRef object = makeModuleObject(*module);
  JSValueProtect(context_, object);
  moduleObjects_.emplace(name, object);
  return object;
}

JSObjectRef ScriptContext::makeModuleObject(
    const moduleframework::AppContext::RegisteredModule& module) {
  JSObjectRef object = JSObjectMake(context_, nullptr, nullptr);
  // The registered modules live as long as the application context, which outlives this.
  const auto* registered = &module;
  for (const auto& function : module.definition.functions()) {
    const auto* definition = &function;
    setProperty(object, function.name.c_str(),
                makeFunction([this, registered, definition](JSContextRef, JSObjectRef, size_t argc,
                                                            const JSValueRef argv[],
                                                            JSValueRef* exception) {
                  return callNative(*registered, *definition, argc, argv, exception);
                }));
  }
  setProperty(object, "addListener",
              makeFunction([this, registered](JSContextRef, JSObjectRef, size_t argc,
                                              const JSValueRef argv[], JSValueRef* exception) {
                return addModuleListener(*registered, argc, argv, exception);
              }));
  return object;
}

JSValueRef ScriptContext::callNative(const moduleframework::AppContext::RegisteredModule& module,
                                     const moduleframework::FunctionDefinition& function,
                                     size_t argc, const JSValueRef argv[], JSValueRef* exception) {
  KOURTLY_DCHECK_ON_SEQUENCE(sequence_);
  return bindNativeFailure(exception, module.name + "." + function.name + " failed", [&] {
    return callNativeUnguarded(module, function, argc, argv, exception);
  });
}

JSValueRef ScriptContext::callNativeUnguarded(
    const moduleframework::AppContext::RegisteredModule& module,
    const moduleframework::FunctionDefinition& function, size_t argc, const JSValueRef argv[],
    JSValueRef* exception) {
  ValueList values;
  values.reserve(argc);
  for (size_t i = 0; i < argc; ++i) {
    JSValueRef thrown = nullptr;
    auto converted = valueFromScript(context_, argv[i], &thrown);
    if (!converted) {
      // What the script threw while its argument was read reaches it unchanged.
      if (thrown) {
        *exception = thrown;
        return JSValueMakeUndefined(context_);
      }
      return throwError(context_, exception, "TypeError",
                        module.name + "." + function.name + ": argument " + std::to_string(i + 1) +
                            ": " + converted.error().localizedDescription());
    }
    values.push_back(std::move(converted.value()));
  }
  moduleframework::Arguments arguments(std::move(values));

  if (function.kind == moduleframework::FunctionDefinition::Kind::synchronous) {
    Value result = function.syncBody(arguments);
    return function.returnsNothing ? JSValueMakeUndefined(context_)
                                   : valueToScript(context_, result);
  }

  JSObjectRef resolve = nullptr;
  JSObjectRef reject = nullptr;
  JSObjectRef promise = JSObjectMakeDeferredPromise(context_, &resolve, &reject, exception);
  if (!promise) return JSValueMakeUndefined(context_);
  JSValueProtect(context_, resolve);
  JSValueProtect(context_, reject);
  uint64_t id = nextId_++;
  promises_.emplace(id, PendingPromise{resolve, reject, dispatch::OutstandingWork()});
  auto post = options_.post;
  moduleframework::Promise nativePromise(
      [post, id](bool resolved, Value value, std::string code, std::string message) {
        if (!post) return;
        post([id, resolved, value = std::move(value), code = std::move(code),
              message = std::move(message)](ScriptContext& context) {
          context.settlePromise(id, resolved, value, code, message);
        });
      });
  moduleframework::runPromiseFunction(function, std::move(arguments), std::move(nativePromise));
  return promise;
}

void ScriptContext::settlePromise(uint64_t id, bool resolved, const Value& value,
                                  const std::string& code, const std::string& message) {
  KOURTLY_DCHECK_ON_SEQUENCE(sequence_);
  auto it = promises_.find(id);
  if (it == promises_.end()) return;
  // Outstanding until its callbacks (and the microtasks they start) have run.
  PendingPromise pending = std::move(it->second);
  promises_.erase(it);
  JSValueRef argument = nullptr;
  if (resolved) {
    // A result that does not convert rejects the promise with the failure instead.
    JSValueRef failed = nullptr;
    argument = bindNativeFailure(&failed, "converting the result failed",
                                 [&] { return valueToScript(context_, value); });
    if (failed) {
      resolved = false;
      argument = failed;
    }
  } else {
    argument = makeError(context_, "Error", message, &code);
  }
  JSValueRef exception = nullptr;
  JSObjectCallAsFunction(context_, resolved ? pending.resolve : pending.reject, nullptr, 1,
                         &argument, &exception);
  if (exception) reportException(exception, "settling a promise");
  JSValueUnprotect(context_, pending.resolve);
  JSValueUnprotect(context_, pending.reject);
}

JSValueRef ScriptContext::addModuleListener(
    const moduleframework::AppContext::RegisteredModule& module, size_t argc,
    const JSValueRef argv[], JSValueRef* exception) {
  if (argc < 2 || !JSValueIsString(context_, argv[0]) || !isFunction(context_, argv[1])) {
    return throwError(context_, exception, "TypeError",
                      "addListener takes an event name and a function");
  }
  std::string eventName = stringFromScript(context_, argv[0]);
  const auto& events = module.definition.eventNames();
  if (std::find(events.begin(), events.end(), eventName) == events.end()) {
    return throwError(context_, exception, "Error",
                      "Native module '" + module.name + "' has no event '" + eventName + "'");
  }
  auto& listeners = moduleListeners_[module.name];
  if (listeners.empty() && module.definition.startObservingHook()) {
    // A module that fails to start observing gets no listener; the script sees the failure.
    JSValueRef failed = nullptr;
    bindNativeFailure(&failed, module.name + ": starting to observe failed", [&] {
      module.definition.startObservingHook()();
      return JSValueMakeUndefined(context_);
    });
    if (failed) {
      *exception = failed;
      return JSValueMakeUndefined(context_);
    }
  }
  JSObjectRef function = JSValueToObject(context_, argv[1], nullptr);
  JSValueProtect(context_, function);
  uint64_t id = nextId_++;
  listeners.push_back({id, eventName, function});
  std::string moduleName = module.name;
  return makeRemover([this, moduleName, id](JSValueRef* exception) {
    removeModuleListener(moduleName, id, exception);
  });
}

void ScriptContext::removeModuleListener(const std::string& moduleName, uint64_t id,
                                         JSValueRef* exception) {
  auto it = moduleListeners_.find(moduleName);
  if (it == moduleListeners_.end()) return;
  auto& listeners = it->second;
  for (auto listener = listeners.begin(); listener != listeners.end(); ++listener) {
    if (listener->id != id) continue;
    JSValueUnprotect(context_, listener->function);
    listeners.erase(listener);
    if (listeners.empty()) {
      const auto* module =
          options_.appContext ? options_.appContext->findModule(moduleName) : nullptr;
      if (module && module->definition.stopObservingHook()) {
        // The listener is gone either way; a failure to stop observing reaches the script.
        bindNativeFailure(exception, moduleName + ": stopping to observe failed", [&] {
          module->definition.stopObservingHook()();
          return JSValueMakeUndefined(context_);
        });
      }
    }
    return;
  }
}

void ScriptContext::deliverEvent(const std::string& moduleName, const std::string& eventName,
                                 const Value& payload) {
  KOURTLY_DCHECK_ON_SEQUENCE(sequence_);
  auto it = moduleListeners_.find(moduleName);
  if (it == moduleListeners_.end()) return;
  std::vector<uint64_t> ids;
  for (const auto& listener : it->second) {
    if (listener.eventName == eventName) ids.push_back(listener.id);
  }
  for (uint64_t id : ids) {
    // A listener removed by an earlier one is not called.
    auto& listeners = moduleListeners_[moduleName];
    auto found = std::find_if(listeners.begin(), listeners.end(),
                              [id](const Listener& l) { return l.id == id; });
    if (found == listeners.end()) continue;
    JSObjectRef function = found->function;
    JSValueRef failed = nullptr;
    JSValueRef argument = bindNativeFailure(&failed, "converting the event failed",
                                            [&] { return valueToScript(context_, payload); });
    if (failed) {
      reportException(failed, "an event");
      return;
    }
    callAndReport(function, 1, &argument, "an event listener");
  }
}

void ScriptContext::deliverURL(std::string_view url) {
  KOURTLY_DCHECK_ON_SEQUENCE(sequence_);
  std::vector<uint64_t> ids;
  for (const auto& [id, function] : linkingListeners_) ids.push_back(id);
  for (uint64_t id : ids) {
    auto found = std::find_if(linkingListeners_.begin(), linkingListeners_.end(),
                              [id](const auto& l) { return l.first == id; });
    if (found == linkingListeners_.end()) continue;
    JSValueRef argument = makeString(context_, url);
    callAndReport(found->second, 1, &argument, "a linking listener");
  }
}

std::optional<foundation::Uptime> ScriptContext::nextTimerDeadline() const {
  KOURTLY_DCHECK_ON_SEQUENCE(sequence_);
  if (timerQueue_.empty()) return std::nullopt;
  return timerQueue_.begin()->first;
}

void ScriptContext::runDueTimers(foundation::Uptime now) {
  KOURTLY_DCHECK_ON_SEQUENCE(sequence_);
  // Only timers that exist now: one set by a timer with no delay waits for the next pass. Due
  // timers run in deadline order, those of one deadline in the order they were set.
  uint64_t limit = nextId_;
  for (;;) {
    auto due = timerQueue_.begin();
    while (due != timerQueue_.end() && due->first <= now && due->second >= limit) ++due;
    if (due == timerQueue_.end() || due->first > now) break;
    auto found = timers_.find(due->second);
    timerQueue_.erase(due);
    Timer timer = std::move(found->second);
    timers_.erase(found);
    callAndReport(timer.function, timer.arguments.size(), timer.arguments.data(), "a timer");
    JSValueUnprotect(context_, timer.function);
    for (auto argument : timer.arguments) JSValueUnprotect(context_, argument);
  }
}

foundation::ErrorOr<void> ScriptContext::evaluate(std::string_view source,
                                                  std::string_view sourceURL) {
  KOURTLY_DCHECK_ON_SEQUENCE(sequence_);
  JSString script(source);
  JSString url(sourceURL);
  JSValueRef exception = nullptr;
  JSEvaluateScript(context_, script, nullptr, url, 1, &exception);
  if (exception) {
    reportException(exception, nullptr);
    return foundation::Error("ScriptHost", ScriptHostError::scriptThrew,
                             stringFromScript(context_, exception));
  }
  return {};
}

void ScriptContext::reportDiagnostic(std::string_view message) {
  options_.error("ScriptHost: " + std::string(message));
}

foundation::ErrorOr<Value> ScriptContext::runRootComponent(
    std::string_view name, const std::optional<ValueMap>& launchOptions) {
  KOURTLY_DCHECK_ON_SEQUENCE(sequence_);
  auto it = rootComponents_.find(name);
  if (it == rootComponents_.end()) {
    std::string message = "no root component named \"" + std::string(name) + "\" was registered";
    reportDiagnostic(message);
    return foundation::Error("ScriptHost", ScriptHostError::noRootComponent, message);
  }
  JSValueRef argument = launchOptions ? valueToScript(context_, Value(*launchOptions)) : nullptr;
  JSValueRef exception = nullptr;
  JSValueRef result = JSObjectCallAsFunction(context_, it->second, nullptr, launchOptions ? 1 : 0,
                                             &argument, &exception);
  if (exception) {
    reportException(exception, "the root component");
    return foundation::Error("ScriptHost", ScriptHostError::scriptThrew,
                             stringFromScript(context_, exception));
  }
  auto converted = valueFromScript(context_, result);
  if (!converted) {
    reportDiagnostic("the root component's result: " + converted.error().localizedDescription());
    return Value();
  }
  return converted;
}

void ScriptContext::callAndReport(JSObjectRef function, size_t argc, const JSValueRef argv[],
                                  const char* where) {
  JSValueRef exception = nullptr;
  JSObjectCallAsFunction(context_, function, nullptr, argc, argv, &exception);
  if (exception) reportException(exception, where);
}

void ScriptContext::reportException(JSValueRef exception, const char* where) {
  std::string line = "script error";
  if (where) line += std::string(" in ") + where;
  line += ": " + stringFromScript(context_, exception);
  if (JSValueIsObject(context_, exception)) {
    JSObjectRef object = JSValueToObject(context_, exception, nullptr);
    JSValueRef source = getProperty(context_, object, "sourceURL");
    JSValueRef number = getProperty(context_, object, "line");
    double at = JSValueIsNumber(context_, number) ? JSValueToNumber(context_, number, nullptr) : -1;
    // Anything thrown may carry a "line"; only a whole line number is shown.
    if (at >= 0 && at <= 9007199254740991.0 && at == std::floor(at)) {
      line += " (";
      if (JSValueIsString(context_, source)) line += stringFromScript(context_, source) + ":";
      line += "line " + std::to_string(static_cast<long long>(at));
      line += ")";
    }
  }
  options_.error(line);
}

std::string ScriptContext::consoleText(size_t argc, const JSValueRef argv[]) {
  std::string line;
  JSValueRef errorConstructor = getProperty(context_, JSContextGetGlobalObject(context_), "Error");
  for (size_t i = 0; i < argc; ++i) {
    if (i) line += ' ';
    JSValueRef value = argv[i];
    bool plainObject = JSValueIsObject(context_, value) && !isFunction(context_, value) &&
                       !(JSValueIsObject(context_, errorConstructor) &&
                         JSValueIsInstanceOfConstructor(
                             context_, value, const_cast<JSObjectRef>(errorConstructor), nullptr));
    if (plainObject) {
      JSValueRef exception = nullptr;
      JSStringRef json = JSValueCreateJSONString(context_, value, 0, &exception);
      if (json) {
        line += fromJSString(json);
        JSStringRelease(json);
        continue;
      }
    }
    line += stringFromScript(context_, value);
  }
  return line;
}

}  // namespace scripthost
