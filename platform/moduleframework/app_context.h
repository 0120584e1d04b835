// The framework's application context: the app's entitlements and its native modules, one object
// per module type of the catalog, each registered under its definition's name.
//
// The context is built once (on the main thread) and is read-only afterwards, so lookups are safe
// from any thread. Events that modules send go to the event sink (the script host), from any
// thread; with no sink they are dropped.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch/dispatch.h"
#include "platform/moduleframework/module.h"

namespace moduleframework {

class ModuleCatalog;

// The code-signing entitlements the app was built with.
struct Entitlements {
  std::vector<std::string> appGroups;
  bool operator==(const Entitlements&) const = default;
};

// Decodes an entitlements text, a JSON object such as {"appGroups":["group.x"]}. A text that does
// not decode (not JSON, not an object, a member of the wrong kind) gives empty entitlements.
Entitlements decodeEntitlements(std::string_view json);

// Receives the events modules send (the script host implements it).
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void deliverEvent(const std::string& moduleName, const std::string& eventName,
                            Value payload) = 0;
};

class AppContext : public std::enable_shared_from_this<AppContext> {
 public:
  struct RegisteredModule {
    std::string name;
    std::string className;
    std::shared_ptr<Module> module;
    ModuleDefinition definition;
  };

  // Reads the catalog's entitlements once and keeps them.
  static std::shared_ptr<AppContext> create(const ModuleCatalog& catalog);
  // Creates one object of each of the catalog's module types, in list order, bound to this
  // context, reads each definition once and registers the module under its definition's name
  // (a name given in the catalog takes its place). A second module of a taken name is reported
  // on standard error and left out.
  void registerModules(const ModuleCatalog& catalog);
  // Registers one more module object (tests and tools); same rules as registerModules.
  void registerModule(std::shared_ptr<Module> module, std::string className = {},
                      std::optional<std::string> name = std::nullopt);

  const Entitlements& entitlements() const { return entitlements_; }
  const std::deque<RegisteredModule>& modules() const { return modules_; }
  const RegisteredModule* findModule(std::string_view name) const;

  void setEventSink(std::weak_ptr<EventSink> sink);
  void sendEvent(const std::string& moduleName, const std::string& eventName, Value payload);

 private:
  AppContext() = default;
  Entitlements entitlements_;
  std::deque<RegisteredModule> modules_;  // stable addresses: the script binding keeps them
  std::mutex sinkMutex_;
  std::weak_ptr<EventSink> sink_;
};

// The framework's one shared serial queue, on which promise bodies that are synchronous run.
dispatch::SerialQueue& sharedPromiseQueue();

// Runs a promise function's body where its kind says (shared serial queue or worker pool); a
// body that throws rejects the promise with the failure's code and message (failureOf).
void runPromiseFunction(const FunctionDefinition& function, Arguments arguments, Promise promise);

}  // namespace moduleframework
