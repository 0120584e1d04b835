/*
 * Implements the non-template parts of module.h: argument lookup, the once-only settling of a
 * promise, the definition builder, event sending and turning a thrown failure into a rejection.
 * All copies of a Promise share one State. Its atomic flag is claimed by the first resolve or
 * reject, and the last copy to go runs the State destructor, which rejects a promise nobody
 * claimed. The ModuleDefinition builders append in call order, so findFunction returns the first
 * function declared under a name. sendEvent goes through the module's weak context link and does
 * nothing once that context is gone.
 */
#include "platform/moduleframework/module.h"

#include <atomic>
#include <cstdio>
#include <exception>

#include "platform/foundation/diagnostics.h"
#include "platform/foundation/line_output.h"
#include "platform/moduleframework/app_context.h"

namespace moduleframework {

const Value& Arguments::operator[](size_t index) const {
  // A function-local static keeps the returned reference valid after the call, so an out-of-range
  // index never dangles; Arguments()[5] returns this null.
  static const Value null;
  return index < values_.size() ? values_[index] : null;
}

const ValueMap& Arguments::params() const {
  static const ValueMap empty;
  if (values_.empty()) return empty;
  // ifMap gives a pointer only when the first argument is a map, so a first argument such as a
  // string yields the empty map.
  const ValueMap* map = values_[0].ifMap();
  return map ? *map : empty;
}

struct Promise::State {
  explicit State(Settler s) : settler(std::move(s)) {}
  // This runs when the last Promise copy releases the shared State. The exchange both tests and
  // marks the flag, so a promise that is already settled, or has no settler, is not rejected
  // again.
  ~State() {
    if (!settled.exchange(true) && settler) {
      foundation::reportDiagnostic("ModuleFramework",
                                   "a promise was dropped without being settled");
      settler(false, Value(), "ERR_PROMISE_DROPPED",
              "The native function did not settle its promise");
    }
  }
  // The exchange returns the previous flag, so among racing callers only the first sees false and
  // goes on; eight threads settling at once make one settler call.
  bool claim() {
    if (settled.exchange(true)) {
      foundation::reportDiagnostic("ModuleFramework",
                                   "a promise was settled more than once; the later result is "
                                   "ignored");
      return false;
    }
    return true;
  }
  // Set by the first claim or by the destructor and never reset; isSettled reads it.
  std::atomic<bool> settled{false};
  Settler settler;
};

Promise::Promise(Settler settler) : state_(std::make_shared<State>(std::move(settler))) {}

void Promise::resolve(Value value) const {
  // A missing settler still uses up the claim, so a later resolve or reject is reported as a
  // second settlement.
  if (state_->claim() && state_->settler) state_->settler(true, std::move(value), {}, {});
}

void Promise::reject(std::string code, std::string message) const {
  if (state_->claim() && state_->settler) {
    state_->settler(false, Value(), std::move(code), std::move(message));
  }
}

void Promise::settle(ValueOrRejection answer) const {
  // The ErrorOr's truth test picks the branch, and the moved-from answer gives up either its value
  // or its Rejection.
  if (answer) {
    resolve(std::move(answer).value());
  } else {
    // Goes to the Rejection overload in the header, which splits the code and the message.
    reject(std::move(answer).error());
  }
}

// True as soon as a claim succeeds, which can be before the settler has finished on another
// thread.
bool Promise::isSettled() const { return state_->settled.load(); }

ModuleDefinition& ModuleDefinition::events(std::vector<std::string> names) {
  // Names are appended after any earlier ones, and duplicates are kept.
  for (auto& n : names) eventNames_.push_back(std::move(n));
  return *this;
}

// Shared by every branch of the function template; returnsNothing records a void body so the
// caller can give the script undefined.
ModuleDefinition& ModuleDefinition::addSync(std::string name, SyncBody body, bool returnsNothing) {
  FunctionDefinition f;
  f.name = std::move(name);
  f.kind = FunctionDefinition::Kind::synchronous;
  f.syncBody = std::move(body);
  f.returnsNothing = returnsNothing;
  functions_.push_back(std::move(f));
  return *this;
}

ModuleDefinition& ModuleDefinition::promiseFunction(std::string name, PromiseBody body) {
  return addPromise(std::move(name), FunctionDefinition::Kind::promiseOnQueue, std::move(body));
}

ModuleDefinition& ModuleDefinition::asyncPromiseFunction(std::string name, PromiseBody body) {
  return addPromise(std::move(name), FunctionDefinition::Kind::promiseAsync, std::move(body));
}

// Only promiseBody is filled in; syncBody stays empty for both promise kinds.
ModuleDefinition& ModuleDefinition::addPromise(std::string name, FunctionDefinition::Kind kind,
                                               PromiseBody body) {
  FunctionDefinition f;
  f.name = std::move(name);
  f.kind = kind;
  f.promiseBody = std::move(body);
  functions_.push_back(std::move(f));
  return *this;
}

ModuleDefinition& ModuleDefinition::onStartObserving(std::function<void()> hook) {
  // A later call replaces the earlier hook, so a definition holds at most one start hook and one
  // stop hook.
  startObserving_ = std::move(hook);
  return *this;
}

ModuleDefinition& ModuleDefinition::onStopObserving(std::function<void()> hook) {
  stopObserving_ = std::move(hook);
  return *this;
}

// A linear search in declaration order, so with duplicate names the first one wins; returns
// nullptr when no function has the name.
const FunctionDefinition* ModuleDefinition::findFunction(std::string_view name) const {
  for (const auto& f : functions_) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

void Module::sendEvent(const std::string& eventName, Value payload) {
  // Events are tagged with the name the framework registered, not the definition's name.
  if (auto context = appContext())
    context->sendEvent(registeredName_, eventName, std::move(payload));
}

Rejection failureOf(std::exception_ptr thrown, std::string_view fallbackMessage) {
  // The exception is rethrown so its type can be tested. A Rejection keeps its code, other
  // standard exceptions keep their what() text, and anything else takes the fallback message.
  try {
    std::rethrow_exception(thrown);
  } catch (const Rejection& e) {
    return e;
  } catch (const std::exception& e) {
    return {"ERR_UNKNOWN", e.what()};
  } catch (...) {
    return {"ERR_UNKNOWN", std::string(fallbackMessage)};
  }
}

// Every log line goes through foundation::writeLine on stdout.
void writeLogLine(std::string_view line) { foundation::writeLine(stdout, line); }

}  // namespace moduleframework
