/*
 * Makes the app context from the found catalog, then registers the catalog's modules into it.
 */
#include "platform/modules/module_host_factory.h"

#include "platform/modules/module_catalog.h"

namespace modules {

std::shared_ptr<AppContext> ModuleScriptHostFactory::makeAppContext() {
  auto catalog = findModuleCatalog();
  auto context = AppContext::create(*catalog);
  context->registerModules(*catalog);
  return context;
}

}  // namespace modules
