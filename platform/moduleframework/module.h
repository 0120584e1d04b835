// Native modules: the module base class, module definitions, arguments and promises.
//
// How a module is written (names of this namespace):
//   class GreeterModule : public Module {
//    public:
//     using Module::Module;  // created by the framework with its application context
//     ModuleDefinition moduleDefinition() override {
//       return ModuleDefinition("Greeter")
//           .events({"onGreeting"})
//           .function("hello", [](const ValueMap& params) -> Value {
//             auto name = params.find("name");
//             if (name == params.end() || !name->second.isString()) return Value();
//             return "hi " + *name->second.ifString();
//           })
//           .promiseFunction("slow", [](const Arguments& args, Promise p) {
//             p.resolve(args[0]);  // runs on the framework's one shared serial queue
//           })
//           .onStartObserving([this] { /* start watching */ })
//           .onStopObserving([this] { /* stop watching */ });
//     }
//   };
// and listed in the app's module catalog with
// moduleframework::ModuleType::of<GreeterModule>("GreeterModule").
//
// Synchronous functions run on the script thread inside the script's call; a function body may
// take nothing, the first argument as a parameter map (empty when the script passed no map), or
// all arguments by position. Returning void gives the script `undefined`. Promise functions run
// their body on the shared serial queue (promiseFunction) or as a task on the shared worker pool
// (asyncPromiseFunction); a body that starts after its module is gone does nothing (its promise
// is then rejected as dropped). Work a module posts itself reaches it through weakHandle(). A
// Promise settles once, from any thread; sendEvent works from any thread. Of the framework's, a
// Module object holds its weak context link and its registered name, both set before any call
// and never changed, so it may be used from several threads.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/foundation/error_or.h"
#include "platform/moduleframework/value.h"
#include "platform/runtime/class_registry.h"

namespace moduleframework {

class AppContext;

// The script's arguments of one call, by position. An undefined argument is null; asking past
// the end gives null too.
class Arguments {
 public:
  Arguments() = default;
  explicit Arguments(ValueList values) : values_(std::move(values)) {}
  size_t size() const { return values_.size(); }
  const Value& operator[](size_t index) const;
  // The first argument when it is a map; an empty map otherwise.
  const ValueMap& params() const;
  const ValueList& values() const { return values_; }

 private:
  ValueList values_;
};

// How a module call fails, the one rejection type of every module: a code and a message, which
// the script sees as an Error's `code` and `message`. A body returns it in an ErrorOr (settled
// into its promise with Promise::settle) or throws it to raise the Error in the script.
struct Rejection {
  std::string code;
  std::string message;
  bool operator==(const Rejection&) const = default;
};

// A module call's answer: its value, or its rejection.
using ValueOrRejection = foundation::ErrorOr<Value, Rejection>;

// A promise handed to a promise function's body. Copies share one promise. The first resolve()
// or reject() settles it; later ones are reported on standard error and ignored. A promise whose
// last copy goes away unsettled is rejected with "ERR_PROMISE_DROPPED", so the script never waits
// for ever.
class Promise {
 public:
  using Settler =
      std::function<void(bool resolved, Value value, std::string code, std::string message)>;
  explicit Promise(Settler settler);

  void resolve(Value value = Value()) const;
  void reject(std::string code, std::string message) const;
  void reject(Rejection rejection) const {
    reject(std::move(rejection.code), std::move(rejection.message));
  }
  // Resolves with the value or rejects with the rejection.
  void settle(ValueOrRejection answer) const;
  bool isSettled() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// What a native failure becomes in the script, the one rule for every call site (synchronous
// functions, promise bodies, observing hooks, value conversions): a thrown Rejection keeps its
// code and message; any other exception gives "ERR_UNKNOWN" with its message, or with
// `fallbackMessage` when it carries none.
Rejection failureOf(std::exception_ptr thrown, std::string_view fallbackMessage);

using SyncBody = std::function<Value(const Arguments&)>;
using PromiseBody = std::function<void(const Arguments&, Promise)>;

struct FunctionDefinition {
  enum class Kind { synchronous, promiseOnQueue, promiseAsync };
  std::string name;
  Kind kind = Kind::synchronous;
  SyncBody syncBody;            // synchronous
  PromiseBody promiseBody;      // promiseOnQueue, promiseAsync
  bool returnsNothing = false;  // synchronous body declared void: the script gets undefined
};

// What a module offers, in the order it was declared: its name, its event names, its functions
// and its observing hooks.
class ModuleDefinition {
 public:
  explicit ModuleDefinition(std::string name) : name_(std::move(name)) {}

  ModuleDefinition& events(std::vector<std::string> names);

  // A synchronous function; F takes (), (const ValueMap&) or (const Arguments&) and returns
  // Value (or something a Value is made from) or void.
  template <typename F>
  ModuleDefinition& function(std::string name, F body);
  // A promise function whose synchronous body runs on the shared serial queue.
  ModuleDefinition& promiseFunction(std::string name, PromiseBody body);
  // A promise function whose body runs as a task on the shared worker pool.
  ModuleDefinition& asyncPromiseFunction(std::string name, PromiseBody body);

  ModuleDefinition& onStartObserving(std::function<void()> hook);
  ModuleDefinition& onStopObserving(std::function<void()> hook);

  const std::string& name() const { return name_; }
  const std::vector<std::string>& eventNames() const { return eventNames_; }
  const std::vector<FunctionDefinition>& functions() const { return functions_; }
  const FunctionDefinition* findFunction(std::string_view name) const;
  const std::function<void()>& startObservingHook() const { return startObserving_; }
  const std::function<void()>& stopObservingHook() const { return stopObserving_; }

 private:
  ModuleDefinition& addSync(std::string name, SyncBody body, bool returnsNothing);
  ModuleDefinition& addPromise(std::string name, FunctionDefinition::Kind kind, PromiseBody body);
  friend class AppContext;  // guards the promise bodies of a registered module

  std::string name_;
  std::vector<std::string> eventNames_;
  std::vector<FunctionDefinition> functions_;
  std::function<void()> startObserving_;
  std::function<void()> stopObserving_;
};

// A weak handle on a module, for work that runs later (a task on a runner, a completion on
// another queue): bind() wraps a function so that it runs with the module kept alive while the
// call lasts, and does nothing once the module is gone. Copyable; any thread.
template <typename M>
class WeakModule {
 public:
  WeakModule() = default;
  explicit WeakModule(std::weak_ptr<M> module) : module_(std::move(module)) {}

  std::shared_ptr<M> lock() const { return module_.lock(); }
  // A callable taking the same arguments as `f` minus its first, the module: f(module, args...).
  template <typename F>
  auto bind(F f) const {
    return [module = module_, f = std::move(f)](auto&&... args) mutable {
      if (auto alive = module.lock()) f(*alive, std::forward<decltype(args)>(args)...);
    };
  }

 private:
  std::weak_ptr<M> module_;
};

// The module base class. The framework creates one object per module type with its application
// context (as a shared object) and reads its definition once.
class Module : public runtime::Object, public std::enable_shared_from_this<Module> {
 public:
  explicit Module(std::weak_ptr<AppContext> appContext) : appContext_(std::move(appContext)) {}
  virtual ModuleDefinition moduleDefinition() = 0;

  // A weak handle on this module as its own type: `weakHandle(this)`. Empty (every bound call
  // does nothing) for a module that is not held by a shared pointer.
  template <typename M>
  WeakModule<M> weakHandle(M* self) {
    auto owner = weak_from_this().lock();
    if (!owner) return WeakModule<M>();
    return WeakModule<M>(std::shared_ptr<M>(owner, self));
  }

  // The framework's application context, or none once it is gone.
  std::shared_ptr<AppContext> appContext() const { return appContext_.lock(); }
  // Sends `eventName` with `payload` to the script's listeners of this module. Any thread.
  void sendEvent(const std::string& eventName, Value payload = ValueMap{});

 private:
  friend class AppContext;
  std::weak_ptr<AppContext> appContext_;
  std::string registeredName_;  // set once by the framework before any call
};

// Writes one whole line (a newline is added) to standard output; lines from every thread and
// from the script's console stay whole and in the order they were written.
void writeLogLine(std::string_view line);

// A module type as the catalog lists it: its runtime class name and how to create it.
struct ModuleType {
  std::string className;
  std::function<std::shared_ptr<Module>(std::weak_ptr<AppContext>)> create;

  template <typename T>
  static ModuleType of(std::string className) {
    return {std::move(className), [](std::weak_ptr<AppContext> context) -> std::shared_ptr<Module> {
              return std::make_shared<T>(std::move(context));
            }};
  }
};

template <typename F>
ModuleDefinition& ModuleDefinition::function(std::string name, F body) {
  if constexpr (std::is_invocable_v<F&>) {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
      return addSync(
          std::move(name),
          [body](const Arguments&) mutable {
            body();
            return Value();
          },
          true);
    } else {
      return addSync(
          std::move(name), [body](const Arguments&) mutable { return Value(body()); }, false);
    }
  } else if constexpr (std::is_invocable_v<F&, const ValueMap&> &&
                       !std::is_invocable_v<F&, const Arguments&>) {
    using R = std::invoke_result_t<F&, const ValueMap&>;
    if constexpr (std::is_void_v<R>) {
      return addSync(
          std::move(name),
          [body](const Arguments& a) mutable {
            body(a.params());
            return Value();
          },
          true);
    } else {
      return addSync(
          std::move(name), [body](const Arguments& a) mutable { return Value(body(a.params())); },
          false);
    }
  } else {
    static_assert(std::is_invocable_v<F&, const Arguments&>,
                  "a synchronous function takes (), (const ValueMap&) or (const Arguments&)");
    using R = std::invoke_result_t<F&, const Arguments&>;
    if constexpr (std::is_void_v<R>) {
      return addSync(
          std::move(name),
          [body](const Arguments& a) mutable {
            body(a);
            return Value();
          },
          true);
    } else {
      return addSync(
          std::move(name), [body](const Arguments& a) mutable { return Value(body(a)); }, false);
    }
  }
}

}  // namespace moduleframework
