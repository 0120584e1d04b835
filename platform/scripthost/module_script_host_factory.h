// The native-module framework's script-host factory and factory delegate, which join the two: the
// factory gives the script host an application context with the catalog's modules; the delegate
// carries the dependency provider. Main-thread objects.
#pragma once

#include <memory>

#include "platform/scripthost/script_host_factory.h"

namespace scripthost {

class ModuleScriptHostFactoryDelegate : public ScriptHostFactoryDelegate {
 public:
  std::shared_ptr<GeneratedDependencyProvider> dependencyProvider;
};

class ModuleScriptHostFactory : public ScriptHostFactory {
 public:
  using ScriptHostFactory::ScriptHostFactory;

 protected:
  // Finds the catalog, makes the context (reading the entitlements once) and registers one
  // module of each catalog type, in list order.
  std::shared_ptr<moduleframework::AppContext> makeAppContext() override;
};

}  // namespace scripthost
