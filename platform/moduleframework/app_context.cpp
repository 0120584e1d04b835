/*
 * Decodes entitlements, builds the context from a module catalog and registers each module under a
 * unique name, then serves calls at run time: events go to a weakly held sink, and promise bodies
 * run detached or on one shared serial queue. Registration wraps each non-synchronous body so that
 * it runs only while its module lives.
 */
#include "platform/moduleframework/app_context.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "platform/foundation/diagnostics.h"
#include "platform/foundation/json_text.h"
#include "platform/moduleframework/module_catalog.h"

namespace moduleframework {

Entitlements decodeEntitlements(std::string_view json) {
  Entitlements entitlements;
  nlohmann::json document = foundation::parseJSONText<nlohmann::json>(json);
  // One bad part discards everything: a non-object top level, a non-array appGroups or a single
  // non-string group returns empty entitlements, even after earlier groups were added; a missing
  // appGroups is no failure.
  if (!document.is_object()) return {};
  auto groups = document.find("appGroups");
  if (groups == document.end()) return entitlements;
  if (!groups->is_array()) return {};
  for (const auto& group : *groups) {
    if (!group.is_string()) return {};
    entitlements.appGroups.push_back(group.get<std::string>());
  }
  return entitlements;
}

std::shared_ptr<AppContext> AppContext::create(const ModuleCatalog& catalog) {
  std::shared_ptr<AppContext> context(new AppContext);
  context->entitlements_ = catalog.codeSignEntitlements();
  return context;
}

void AppContext::registerModules(const ModuleCatalog& catalog) {
  for (auto& [type, name] : catalog.moduleTypes()) {
    registerModule(type.create(weak_from_this()), type.className, name);
  }
}

void AppContext::registerModule(std::shared_ptr<Module> module, std::string className,
                                std::optional<std::string> name) {
  if (!module) return;
  ModuleDefinition definition = module->moduleDefinition();
  // A name given in the catalog wins over the definition's own; the first module to take a name
  // keeps it.
  std::string registeredName = name.value_or(definition.name());
  if (findModule(registeredName)) {
    foundation::reportDiagnostic("ModuleFramework", "a second module named \"" + registeredName +
                                                        "\" (" + className + ") is left out");
    return;
  }
  module->registeredName_ = registeredName;
  // A promise body runs later, on another thread: it reaches its module only while it lives.
  std::weak_ptr<Module> weak = module;
  // Bodies are wrapped before the definition is moved into modules_, so the stored definition
  // holds the wrapped bodies; modules_ owns the module, so the lock can fail only once the
  // context's own reference is gone.
  for (auto& function : definition.functions_) {
    if (function.kind == FunctionDefinition::Kind::synchronous) continue;
    function.promiseBody = [weak, body = std::move(function.promiseBody)](
                               const Arguments& arguments, Promise promise) {
      if (auto alive = weak.lock()) body(arguments, std::move(promise));
    };
  }
  modules_.push_back(
      {std::move(registeredName), std::move(className), std::move(module), std::move(definition)});
}

const AppContext::RegisteredModule* AppContext::findModule(std::string_view name) const {
  for (const auto& registered : modules_) {
    if (registered.name == name) return &registered;
  }
  return nullptr;
}

void AppContext::setEventSink(std::weak_ptr<EventSink> sink) {
  std::lock_guard lock(sinkMutex_);
  sink_ = std::move(sink);
}

void AppContext::sendEvent(const std::string& moduleName, const std::string& eventName,
                           Value payload) {
  std::shared_ptr<EventSink> sink;
  {
    // The lock guards only the copy of the weak pointer; delivery runs outside it on a strong
    // reference, so the sink stays alive meanwhile and may call setEventSink or sendEvent without
    // deadlocking on this non-recursive mutex.
    std::lock_guard lock(sinkMutex_);
    sink = sink_.lock();
  }
  if (sink) sink->deliverEvent(moduleName, eventName, std::move(payload));
}

dispatch::SerialQueue& sharedPromiseQueue() {
  // Never destroyed: promise bodies may still be queued while the process ends.
  static dispatch::SerialQueue* queue = new dispatch::SerialQueue("modules.promise-functions");
  return *queue;
}

void runPromiseFunction(const FunctionDefinition& function, Arguments arguments, Promise promise) {
  // The body is copied, so the caller's FunctionDefinition need not outlive the call; the promise
  // is copied because the body and the catch block may each use it.
  auto run = [body = function.promiseBody, arguments = std::move(arguments), promise]() {
    try {
      body(arguments, promise);
    } catch (...) {
      auto failure = failureOf(std::current_exception(), "The native function failed");
      promise.reject(std::move(failure.code), std::move(failure.message));
    }
  };
  // Only promiseAsync bodies run detached; every other kind goes through the one serial queue, one
  // at a time in submission order.
  if (function.kind == FunctionDefinition::Kind::promiseAsync) {
    dispatch::runDetached(std::move(run));
  } else {
    sharedPromiseQueue().async(std::move(run));
  }
}

}  // namespace moduleframework
