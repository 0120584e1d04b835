#include "platform/scripthost/module_script_host_factory.h"

#include "platform/modules/module_catalog.h"

namespace scripthost {

std::shared_ptr<modules::AppContext> ModuleScriptHostFactory::makeAppContext() {
  auto catalog = modules::findModuleCatalog();
  auto context = modules::AppContext::create(*catalog);
  context->registerModules(*catalog);
  return context;
}

}  // namespace scripthost
