// Tells the script host where the bundle is: the runtime object's own location when it carries
// one, else the app's resource "main.jsbundle". Stateless; main thread.
#pragma once

#include <optional>

#include "platform/foundation/url.h"
#include "platform/scripthost/module_script_host_factory.h"

namespace host {

class ScriptHostDelegate : public scripthost::ModuleScriptHostFactoryDelegate {
 public:
  std::optional<foundation::URL> scriptSourceURLForHost(
      const scripthost::ScriptHostRuntime& host) override;
  std::optional<foundation::URL> mainBundleScriptURL() override;
};

}  // namespace host
