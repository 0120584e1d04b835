// A script context: one JavaScript global object on JavaScriptCore with what the bundle sees
// (requireModule, registerRootComponent, linking, console, setTimeout and clearTimeout) bound to
// the native modules of an application context.
//
// Not thread-safe: create, use and destroy it on one thread (the script thread). Work that
// arrives from other threads (settled promises, events) comes back through the poster given at
// creation.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/error_or.h"
#include "platform/moduleframework/app_context.h"
#include "platform/scripthost/script_value.h"

namespace scripthost {

class ScriptContext;
using ScriptJob = std::function<void(ScriptContext&)>;

class ScriptContext {
 public:
  struct Options {
    // The modules requireModule finds; none gives a script with no modules.
    std::shared_ptr<moduleframework::AppContext> appContext;
    // Runs a job on the script thread later; must be thread-safe. Jobs posted after the context
    // is gone are dropped by the poster.
    std::function<void(ScriptJob)> post;
    // Where console lines go (default: standard output and standard error, one whole line each).
    std::function<void(std::string_view)> log;
    std::function<void(std::string_view)> error;
  };

  explicit ScriptContext(Options options);
  ~ScriptContext();
  ScriptContext(const ScriptContext&) = delete;
  ScriptContext& operator=(const ScriptContext&) = delete;

  // Runs a script. An exception is reported on the error stream with its message and line, and
  // returned as the error.
  foundation::ErrorOr<void> evaluate(std::string_view source, std::string_view sourceURL);

  // Calls the root component registered under `name` with the launch options (or nothing) and
  // answers its result as a plain value. A result with no plain-value form (a function or a
  // symbol anywhere in it) is reported on the error stream and answered as null.
  foundation::ErrorOr<moduleframework::Value> runRootComponent(
      std::string_view name, const std::optional<moduleframework::ValueMap>& launchOptions);

  // Writes a diagnostic of the script host ("ScriptHost: <message>") on the error stream.
  void reportDiagnostic(std::string_view message);

  // Hands a URL to every linking listener, in the order they were added.
  void deliverURL(std::string_view url);
  // Calls the listeners of `moduleName` for `eventName` with the payload.
  void deliverEvent(const std::string& moduleName, const std::string& eventName,
                    const moduleframework::Value& payload);
  // Settles the promise of a native call.
  void settlePromise(uint64_t id, bool resolved, const moduleframework::Value& value,
                     const std::string& code, const std::string& message);

  // Timers, on elapsed time: the earliest deadline, and running those that are due at `now`.
  std::optional<foundation::Uptime> nextTimerDeadline() const;
  void runDueTimers(foundation::Uptime now);

  // Timers set and not yet run or cleared.
  size_t pendingTimerCount() const { return timers_.size(); }

  JSGlobalContextRef jsContext() const { return context_; }

 private:
  struct NativeFunction;
  struct Listener {
    uint64_t id;
    std::string eventName;
    ProtectedValue function;
  };
  struct Timer {
    uint64_t id;
    foundation::Uptime deadline;
    ProtectedValue function;
    std::vector<ProtectedValue> arguments;
  };
  // A promise of a native call: while it is unsettled, the dispatch layer is not idle (the app
  // delivers no system event and does not end).
  struct PendingPromise {
    ProtectedValue resolve;
    ProtectedValue reject;
    dispatch::OutstandingWork outstanding;
  };

  using Callback = std::function<JSValueRef(JSContextRef, JSObjectRef thisObject, size_t argc,
                                            const JSValueRef argv[], JSValueRef* exception)>;
  JSObjectRef makeFunction(Callback callback);
  void setProperty(JSObjectRef object, const char* name, JSValueRef value);
  void installGlobals();
  JSValueRef requireModule(const std::string& name, JSValueRef* exception);
  JSObjectRef makeModuleObject(const moduleframework::AppContext::RegisteredModule& module);
  // The one binding from native failures to script errors: runs `call`, and whatever it throws
  // (a module body, an observing hook, a value conversion) becomes the script's Error, with the
  // code and message of moduleframework::failureOf, in `*exception`.
  JSValueRef bindNativeFailure(JSValueRef* exception, std::string_view fallbackMessage,
                               const std::function<JSValueRef()>& call);
  JSValueRef callNative(const moduleframework::AppContext::RegisteredModule& module,
                        const moduleframework::FunctionDefinition& function, size_t argc,
                        const JSValueRef argv[], JSValueRef* exception);
  JSValueRef callNativeUnguarded(const moduleframework::AppContext::RegisteredModule& module,
                                 const moduleframework::FunctionDefinition& function, size_t argc,
                                 const JSValueRef argv[], JSValueRef* exception);
  JSValueRef addModuleListener(const moduleframework::AppContext::RegisteredModule& module,
                               size_t argc, const JSValueRef argv[], JSValueRef* exception);
  void removeModuleListener(const std::string& moduleName, uint64_t id, JSValueRef* exception);
  JSObjectRef makeRemover(std::function<void(JSValueRef* exception)> remove);
  void callAndReport(JSObjectRef function, size_t argc, const JSValueRef argv[], const char* where);
  void reportException(JSValueRef exception, const char* where);
  std::string consoleText(size_t argc, const JSValueRef argv[]);

  // The class of native functions and the global context, released after every value below
  // (members go in the reverse order of their declaration).
  struct ClassRelease {
    void operator()(OpaqueJSClass* c) const { JSClassRelease(c); }
  };
  struct ContextRelease {
    void operator()(OpaqueJSContext* c) const { JSGlobalContextRelease(c); }
  };

  Options options_;
  dispatch::SequenceChecker sequence_;  // the script thread
  std::unique_ptr<OpaqueJSClass, ClassRelease> functionClass_;
  std::unique_ptr<OpaqueJSContext, ContextRelease> globalContext_;
  JSGlobalContextRef context_ = nullptr;  // globalContext_'s
  std::map<std::string, ProtectedValue, std::less<>> moduleObjects_;
  std::map<std::string, std::vector<Listener>, std::less<>> moduleListeners_;
  std::vector<std::pair<uint64_t, ProtectedValue>> linkingListeners_;
  std::map<std::string, ProtectedValue, std::less<>> rootComponents_;
  // Timers by id, and their ids ordered by deadline (then by id, the order they were set), so
  // that setting, clearing and firing one each cost a logarithm of their number.
  std::map<uint64_t, Timer> timers_;
  std::set<std::pair<foundation::Uptime, uint64_t>> timerQueue_;
  std::map<uint64_t, PendingPromise> promises_;
  uint64_t nextId_ = 1;
};

}  // namespace scripthost
