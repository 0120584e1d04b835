/*
 * Builds the script host's application context. The catalog is found first, the context is created
 * from it, and only then are the catalog's modules registered into that context.
 */
#include "platform/scripthost/module_script_host_factory.h"

#include "platform/moduleframework/module_catalog.h"

namespace scripthost {

std::shared_ptr<moduleframework::AppContext> ModuleScriptHostFactory::makeAppContext() {
  auto catalog = moduleframework::findModuleCatalog();
  auto context = moduleframework::AppContext::create(*catalog);
  context->registerModules(*catalog);
  return context;
}

}  // namespace scripthost
