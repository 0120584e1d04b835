/*
 * Finds the script bundle for the host: the runtime's own location if it has one, otherwise
 * "main.jsbundle" among the app's resources.
 */
#include "host/script_host_delegate.h"

#include "platform/foundation/bundle.h"

namespace host {

std::optional<foundation::URL> ScriptHostDelegate::scriptSourceURLForHost(
    const scripthost::ScriptHostRuntime& host) {
  if (host.bundleLocation()) return host.bundleLocation();
  return mainBundleScriptURL();  // virtual: a subclass's answer is used
}

std::optional<foundation::URL> ScriptHostDelegate::mainBundleScriptURL() {
  return foundation::Bundle::main().urlForResource("main", "jsbundle");
}

}  // namespace host
