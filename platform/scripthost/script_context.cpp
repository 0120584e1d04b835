/*
 * Runs one script context on the shared engine and connects it to the native-module framework and
 * to the host. The constructor creates a class for native functions, each a callback boxed in
 * private data and freed by finalize, and then installs the globals. Script calls to module
 * functions go through callNative, which converts the arguments to Values and answers either a
 * synchronous result or a promise. That promise is settled later by settlePromise, from a task
 * posted back to the context. The host drives events, URLs, timers, evaluation and the root
 * component on the context's sequence. Script errors are written through options_.error.
 */
#include "platform/scripthost/script_context.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include "platform/foundation/clock.h"
#include "platform/foundation/line_output.h"
#include "platform/foundation/text.h"

// Exported by the engine's library without a header: `function` is called with (promise,
// reason) for each promise that is rejected with no handler once the engine's microtasks have
// run.
extern "C" JS_EXPORT void JSGlobalContextSetUnhandledRejectionCallback(JSGlobalContextRef ctx,
                                                                       JSObjectRef function,
                                                                       JSValueRef* exception);

namespace scripthost {

using moduleframework::Value;
using moduleframework::ValueList;
using moduleframework::ValueMap;

namespace {

// Exceptions thrown by a getter are discarded. An absent property comes back as undefined.
JSValueRef getProperty(JSContextRef context, JSObjectRef object, const char* name) {
  ScriptString key(name);
  return JSObjectGetProperty(context, object, key, nullptr);
}

// A new error object of the global constructor `kind` ("Error", "TypeError"), with a code
// member when one is given.
JSObjectRef makeError(JSContextRef context, const char* kind, std::string_view message,
                      const std::string* code = nullptr) {
  JSValueRef argument = stringToScript(context, message);
  JSObjectRef error = nullptr;
  // Constructing through the global constructor gives the error the script's own prototype. If the
  // global is not an object, or the constructor throws, a plain engine Error is made instead.
  JSValueRef constructor = getProperty(context, JSContextGetGlobalObject(context), kind);
  if (JSValueIsObject(context, constructor)) {
    JSValueRef exception = nullptr;
    error = JSObjectCallAsConstructor(context, const_cast<JSObjectRef>(constructor), 1, &argument,
                                      &exception);
    // A throwing constructor leaves no usable error object, so the fallback below takes over.
    if (exception) error = nullptr;
  }
  if (!error) error = JSObjectMakeError(context, 1, &argument, nullptr);
  // code is set as an ordinary property after construction, which is how a rejected native promise
  // carries the failure's code to the script.
  if (code) {
    ScriptString key("code");
    JSObjectSetProperty(context, error, key, stringToScript(context, *code),
                        kJSPropertyAttributeNone, nullptr);
  }
  return error;
}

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

// Boxes a callback as the private data of one function object. That object owns it, and the
// class's finalize deletes it.
struct ScriptContext::NativeFunction {
  Callback callback;
};

// The default log and error sinks are filled first, so no later report or console call finds an
// empty function.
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
    // An object of this class that has no private data does nothing and answers undefined.
    auto* native = static_cast<NativeFunction*>(JSObjectGetPrivate(function));
    if (!native) return JSValueMakeUndefined(context);
    return native->callback(context, thisObject, argc, argv, exception);
  };
  // Runs when the engine collects a function object, freeing the callback and everything it
  // captured.
  definition.finalize = [](JSObjectRef object) {
    delete static_cast<NativeFunction*>(JSObjectGetPrivate(object));
  };
  // The class must exist before installGlobals, because every native function it installs is made
  // from this class.
  functionClass_.reset(JSClassCreate(&definition));
  globalContext_.reset(JSGlobalContextCreateInGroup(engineGroup(), nullptr));
  context_ = globalContext_.get();
  installGlobals();
}

// The handles in the containers unprotect their values before the context is released.
ScriptContext::~ScriptContext() { KOURTLY_DCHECK_ON_SEQUENCE(sequence_); }

// Each function object gets its own NativeFunction on the heap, freed by the class's finalize
// rather than here.
JSObjectRef ScriptContext::makeFunction(Callback callback) {
  return JSObjectMake(context_, functionClass_.get(), new NativeFunction{std::move(callback)});
}

// Sets the property with no attributes and discards any exception.
void ScriptContext::setProperty(JSObjectRef object, const char* name, JSValueRef value) {
  ScriptString key(name);
  JSObjectSetProperty(context_, object, key, value, kJSPropertyAttributeNone, nullptr);
}

namespace {
// Non-objects are rejected first, so only callable objects count. For example, a number or a
// string answers false.
bool isFunction(JSContextRef context, JSValueRef value) {
  return JSValueIsObject(context, value) &&
         JSObjectIsFunction(context, JSValueToObject(context, value, nullptr));
}
// Stores a new error in the caller's exception slot and answers undefined. Every native callback
// here throws into the script this way.
JSValueRef throwError(JSContextRef context, JSValueRef* exception, const char* kind,
                      std::string_view message, const std::string* code = nullptr) {
  *exception = makeError(context, kind, message, code);
  return JSValueMakeUndefined(context);
}
}  // namespace

// Runs call and turns any C++ exception it throws into a script Error, whose message and code come
// from moduleframework::failureOf given fallbackMessage. In that case *exception is set and
// undefined is answered.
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

  // A rejection that no handler takes is reported as an uncaught exception is; the app goes on.
  JSGlobalContextSetUnhandledRejectionCallback(
      context_,
      makeFunction([this](JSContextRef ctx, JSObjectRef, size_t argc, const JSValueRef argv[],
                          JSValueRef*) -> JSValueRef {
        // The rejection reason is the second argument. With fewer than two arguments, undefined is
        // reported.
        reportException(argc >= 2 ? argv[1] : JSValueMakeUndefined(ctx), "an unhandled rejection");
        return JSValueMakeUndefined(ctx);
      }),
      nullptr);

  setProperty(global, "requireModule",
              makeFunction([this](JSContextRef ctx, JSObjectRef, size_t argc,
                                  const JSValueRef argv[], JSValueRef* exception) -> JSValueRef {
                if (argc < 1 || !JSValueIsString(ctx, argv[0])) {
                  return throwError(ctx, exception, "TypeError",
                                    "requireModule takes a module name");
                }
                // requireModule caches by name, so repeated calls for one module answer the same
                // object.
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
                // Registering a name again replaces the earlier function. The stored handle keeps
                // the function alive while it is held.
                rootComponents_.insert_or_assign(std::move(name), ProtectedValue(ctx, argv[1]));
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
                // Ids come from the one counter shared with timers, promises and module listeners.
                // The remover finds its listener by id, so calling it after the listener is gone
                // does nothing.
                uint64_t id = nextId_++;
                linkingListeners_.emplace_back(id, ProtectedValue(ctx, argv[0]));
                return makeRemover([this, id](JSValueRef*) {
                  for (auto it = linkingListeners_.begin(); it != linkingListeners_.end(); ++it) {
                    if (it->first == id) {
                      linkingListeners_.erase(it);
                      return;
                    }
                  }
                });
              }));
  setProperty(global, "linking", linking);

  JSObjectRef console = JSObjectMake(context_, nullptr, nullptr);
  // log and info write to options_.log, while warn and error write to options_.error. Both join
  // their arguments with consoleText.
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
                // The delay goes through number conversion, so setTimeout(f, "20") waits 20 ms. A
                // missing delay means 0.
                double milliseconds = argc >= 2 ? JSValueToNumber(ctx, argv[1], nullptr) : 0;
                if (!(milliseconds > 0)) milliseconds = 0;  // NaN and negative delays run next
                Timer timer;
                timer.id = nextId_++;
                // The deadline is on the uptime clock, so changes to the wall clock do not move
                // it. For example, 1500 ms becomes 1.5 seconds from now.
                timer.deadline = foundation::Clock::uptime().addingSeconds(milliseconds / 1000.0);
                timer.function = ProtectedValue(ctx, argv[0]);
                // Arguments after the delay are held, protected, and passed to the function when
                // it runs.
                for (size_t i = 2; i < argc; ++i) timer.arguments.emplace_back(ctx, argv[i]);
                uint64_t id = timer.id;
                // The queue is ordered by deadline and then by id, so timers with equal deadlines
                // run in the order they were set. timers_ holds the rest of each timer under its
                // id.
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
                // After the range check the cast is exact. Ids of unknown timers, or of timers
                // that have already run, are ignored.
                if (auto it = timers_.find(static_cast<uint64_t>(id)); it != timers_.end()) {
                  // Both structures lose the timer together, so runDueTimers never meets a queue
                  // entry without a matching timer.
                  timerQueue_.erase({it->second.deadline, it->first});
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
                // Flooring gives whole milliseconds: 1.2345 seconds becomes 1234.
                return JSValueMakeNumber(ctx, std::floor(seconds * 1000));
              }));
}

// Wraps remove in an object whose remove() runs it at most once. The shared pointer lets the
// function object own the callback after this returns.
JSObjectRef ScriptContext::makeRemover(std::function<void(JSValueRef* exception)> remove) {
  JSObjectRef subscription = JSObjectMake(context_, nullptr, nullptr);
  auto once = std::make_shared<std::function<void(JSValueRef*)>>(std::move(remove));
  setProperty(subscription, "remove",
              makeFunction([once](JSContextRef ctx, JSObjectRef, size_t, const JSValueRef[],
                                  JSValueRef* exception) -> JSValueRef {
                if (*once) {
                  // The callback is moved out and cleared before it runs, so calling remove()
                  // again, even from inside the callback, does nothing.
                  auto remove = std::move(*once);
                  *once = nullptr;
                  remove(exception);
                }
                return JSValueMakeUndefined(ctx);
              }));
  return subscription;
}

JSValueRef ScriptContext::requireModule(const std::string& name, JSValueRef* exception) {
  // Answers one script object per module name, built on first use and cached in moduleObjects_.
  if (auto it = moduleObjects_.find(name); it != moduleObjects_.end()) return it->second.get();
  const moduleframework::AppContext::RegisteredModule* module =
      options_.appContext ? options_.appContext->findModule(name) : nullptr;
  // Both an unknown name and a missing app context throw an Error that names the module.
  if (!module) {
    return throwError(context_, exception, "Error", "Cannot find native module '" + name + "'");
  }
  JSObjectRef object = makeModuleObject(*module);
  moduleObjects_.emplace(name, ProtectedValue(context_, object));
  return object;
}

JSObjectRef ScriptContext::makeModuleObject(
    const moduleframework::AppContext::RegisteredModule& module) {
  JSObjectRef object = JSObjectMake(context_, nullptr, nullptr);
  // The registered modules live as long as the application context, which outlives this.
  const auto* registered = &module;
  // Each defined function becomes a method that forwards to callNative, with pointers into the
  // module's definition.
  for (const auto& function : module.definition.functions()) {
    const auto* definition = &function;
    setProperty(object, function.name.c_str(),
                makeFunction([this, registered, definition](JSContextRef, JSObjectRef, size_t argc,
                                                            const JSValueRef argv[],
                                                            JSValueRef* exception) {
                  return callNative(*registered, *definition, argc, argv, exception);
                }));
  }
  // Every module object gets addListener, even a module with no events. For such a module
  // addModuleListener then rejects every event name.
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
  // The fallback message names the call, in the form "Module.function failed".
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
    // Each argument is converted to a Value, and the loop stops at the first one that fails.
    auto converted = valueFromScript(context_, argv[i], &thrown);
    if (!converted) {
      // What the script threw while its argument was read reaches it unchanged.
      if (thrown) {
        *exception = thrown;
        return JSValueMakeUndefined(context_);
      }
      // Argument positions count from 1 in the message, so a bad second argument reads
      // "Module.function: argument 2: ...".
      return throwError(context_, exception, "TypeError",
                        module.name + "." + function.name + ": argument " + std::to_string(i + 1) +
                            ": " + converted.error().localizedDescription());
    }
    values.push_back(std::move(converted.value()));
  }
  moduleframework::Arguments arguments(std::move(values));

  // A synchronous body runs right here, on the script's sequence. Anything it throws is turned
  // into a script Error by callNative's guard.
  if (function.kind == moduleframework::FunctionDefinition::Kind::synchronous) {
    Value result = function.syncBody(arguments);
    // When returnsNothing is set, the answer is undefined whatever the body returned.
    return function.returnsNothing ? JSValueMakeUndefined(context_)
                                   : valueToScript(context_, result);
  }

  JSObjectRef resolve = nullptr;
  JSObjectRef reject = nullptr;
  JSObjectRef promise = JSObjectMakeDeferredPromise(context_, &resolve, &reject, exception);
  // If no promise was made, undefined is answered, leaving whatever the engine wrote to
  // *exception.
  if (!promise) return JSValueMakeUndefined(context_);
  uint64_t id = nextId_++;
  // resolve and reject are held under a fresh id until settlePromise finds them.
  promises_.emplace(
      id, PendingPromise{ProtectedValue(context_, resolve), ProtectedValue(context_, reject),
                         dispatch::OutstandingWork()});
  // The native promise captures the post function and the id, not this. Settling only ever happens
  // as a task posted back to a context. With no post function, the settlement is dropped and the
  // script promise stays pending.
  auto post = options_.post;
  moduleframework::Promise nativePromise(
      [post, id](bool resolved, Value value, std::string code, std::string message) {
        if (!post) return;
        post([id, resolved, value = std::move(value), code = std::move(code),
              message = std::move(message)](ScriptContext& context) {
          context.settlePromise(id, resolved, value, code, message);
        });
      });
  // The promise function is started, and the script gets its promise back at once, before any
  // settlement.
  moduleframework::runPromiseFunction(function, std::move(arguments), std::move(nativePromise));
  return promise;
}

// An id that is not found, because it was already settled or never made, is ignored. So a second
// settlement of the same promise does nothing.
void ScriptContext::settlePromise(uint64_t id, bool resolved, const Value& value,
                                  const std::string& code, const std::string& message) {
  KOURTLY_DCHECK_ON_SEQUENCE(sequence_);
  auto it = promises_.find(id);
  if (it == promises_.end()) return;
  // Outstanding until its callbacks (and the microtasks they start) have run.
  PendingPromise pending = std::move(it->second);
  // The entry is erased before calling out, so script code run by resolve or reject cannot settle
  // it again.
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
    // A rejection becomes an Error with the native message and a code property.
    argument = makeError(context_, "Error", message, &code);
  }
  JSValueRef exception = nullptr;
  JSObjectCallAsFunction(context_, (resolved ? pending.resolve : pending.reject).object(), nullptr,
                         1, &argument, &exception);
  // A throw from resolve or reject goes to the error log; there is no caller to return it to.
  if (exception) reportException(exception, "settling a promise");
}

// Checks the event name against the module's declared events, and starts observing when the module
// gains its first listener. It answers a remover object for the new listener.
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
  // operator[] creates an empty list on a module's first listener, and the emptiness check below
  // relies on that.
  auto& listeners = moduleListeners_[module.name];
  if (listeners.empty() && module.definition.startObservingHook()) {
    // A module that fails to start observing gets no listener; the script sees the failure.
    JSValueRef failed = nullptr;
    bindNativeFailure(&failed, module.name + ": starting to observe failed", [&] {
      module.definition.startObservingHook()();
      return JSValueMakeUndefined(context_);
    });
    // The empty list stays behind, so the next addListener tries to start observing again.
    if (failed) {
      *exception = failed;
      return JSValueMakeUndefined(context_);
    }
  }
  uint64_t id = nextId_++;
  listeners.push_back({id, eventName, ProtectedValue(context_, argv[1])});
  // The remover captures the module's name by value and the id, and looks both up again only when
  // it runs.
  std::string moduleName = module.name;
  return makeRemover([this, moduleName, id](JSValueRef* exception) {
    removeModuleListener(moduleName, id, exception);
  });
}

// Removes the listener with that id. When it was the module's last listener, the stop hook runs.
// An unknown module or id does nothing.
void ScriptContext::removeModuleListener(const std::string& moduleName, uint64_t id,
                                         JSValueRef* exception) {
  auto it = moduleListeners_.find(moduleName);
  if (it == moduleListeners_.end()) return;
  auto& listeners = it->second;
  for (auto listener = listeners.begin(); listener != listeners.end(); ++listener) {
    if (listener->id != id) continue;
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

// Collects the ids of matching listeners first, then finds each one again before calling it. A
// listener added during delivery is therefore not called for this event.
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
    JSObjectRef function = found->function.object();
    JSValueRef failed = nullptr;
    // The payload is converted anew for each listener, so every listener gets its own script
    // value.
    JSValueRef argument = bindNativeFailure(&failed, "converting the event failed",
                                            [&] { return valueToScript(context_, payload); });
    if (failed) {
      // A payload that fails to convert is reported once and ends delivery, so the remaining
      // listeners are not called.
      reportException(failed, "an event");
      return;
    }
    callAndReport(function, 1, &argument, "an event listener");
  }
}

// Uses the same pattern as deliverEvent: snapshot the ids, then find each one again. A listener
// added during delivery waits for the next URL, and one removed before its turn is skipped.
void ScriptContext::deliverURL(std::string_view url) {
  KOURTLY_DCHECK_ON_SEQUENCE(sequence_);
  std::vector<uint64_t> ids;
  for (const auto& [id, function] : linkingListeners_) ids.push_back(id);
  for (uint64_t id : ids) {
    auto found = std::find_if(linkingListeners_.begin(), linkingListeners_.end(),
                              [id](const auto& l) { return l.first == id; });
    if (found == linkingListeners_.end()) continue;
    JSValueRef argument = stringToScript(context_, url);
    callAndReport(found->second.object(), 1, &argument, "a linking listener");
  }
}

std::optional<foundation::Uptime> ScriptContext::nextTimerDeadline() const {
  KOURTLY_DCHECK_ON_SEQUENCE(sequence_);
  if (timerQueue_.empty()) return std::nullopt;
  // The queue's first entry is the earliest deadline, because the queue is sorted by deadline.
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
    // Stops at the first entry not yet due; the sorted order means nothing after it is due either.
    if (due == timerQueue_.end() || due->first > now) break;
    auto found = timers_.find(due->second);
    // The timer is removed from both structures before it runs, so a clearTimeout of its own id
    // inside the callback finds nothing.
    timerQueue_.erase(due);
    Timer timer = std::move(found->second);
    timers_.erase(found);
    std::vector<JSValueRef> arguments;
    // The argument values stay protected by the moved-out timer until the call below returns.
    for (const auto& argument : timer.arguments) arguments.push_back(argument.get());
    callAndReport(timer.function.object(), arguments.size(), arguments.data(), "a timer");
  }
}

// Runs source with sourceURL for error locations, counting lines from 1. A throw is written to the
// error log and answered as a scriptThrew error carrying the exception's text.
foundation::ErrorOr<void> ScriptContext::evaluate(std::string_view source,
                                                  std::string_view sourceURL) {
  KOURTLY_DCHECK_ON_SEQUENCE(sequence_);
  ScriptString script(source);
  ScriptString url(sourceURL);
  JSValueRef exception = nullptr;
  JSEvaluateScript(context_, script, nullptr, url, 1, &exception);
  if (exception) {
    // A null place gives the plain form "script error: ...".
    reportException(exception, nullptr);
    return foundation::Error("ScriptHost", ScriptHostError::scriptThrew,
                             stringFromScript(context_, exception));
  }
  return {};
}

void ScriptContext::reportDiagnostic(std::string_view message) {
  options_.error("ScriptHost: " + std::string(message));
}

// Calls the registered root component with the launch options as its one argument, or with no
// argument when there are none, and answers its result as a Value.
foundation::ErrorOr<Value> ScriptContext::runRootComponent(
    std::string_view name, const std::optional<ValueMap>& launchOptions) {
  KOURTLY_DCHECK_ON_SEQUENCE(sequence_);
  auto it = rootComponents_.find(name);
  if (it == rootComponents_.end()) {
    std::string message = "no root component named \"" + std::string(name) + "\" was registered";
    reportDiagnostic(message);
    return foundation::Error("ScriptHost", ScriptHostError::noRootComponent, message);
  }
  // argument stays null when there are no options; an argument count of 0 means it is never read.
  JSValueRef argument = launchOptions ? valueToScript(context_, Value(*launchOptions)) : nullptr;
  JSValueRef exception = nullptr;
  JSValueRef result = JSObjectCallAsFunction(context_, it->second.object(), nullptr,
                                             launchOptions ? 1 : 0, &argument, &exception);
  if (exception) {
    reportException(exception, "the root component");
    return foundation::Error("ScriptHost", ScriptHostError::scriptThrew,
                             stringFromScript(context_, exception));
  }
  auto converted = valueFromScript(context_, result);
  if (!converted) {
    reportDiagnostic("the root component's result: " + converted.error().localizedDescription());
    // A result that cannot be converted is reported and answered as a null Value rather than as an
    // error.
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

// Joins the arguments with spaces. Plain objects and arrays print as JSON; functions, errors and
// primitives print through string conversion. For example, console.log("n", {a:1}) writes n
// {"a":1}.
std::string ScriptContext::consoleText(size_t argc, const JSValueRef argv[]) {
  std::string line;
  // Looked up once per call, so Error instances print by their message text rather than as JSON.
  // If the script has removed the global Error, that check is simply skipped.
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
      // When JSON conversion gives nothing, for example because a cyclic object throws, the
      // value's string form is used instead.
      if (json) {
        line += textOfScriptString(json);
        JSStringRelease(json);
        continue;
      }
    }
    line += stringFromScript(context_, value);
  }
  return line;
}

}  // namespace scripthost
