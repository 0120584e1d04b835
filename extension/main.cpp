// The KourtLiveActivity extension's program. The system starts it, never the app.
#include "extension/widgets.h"
#include "platform/device/device.h"
#include "platform/foundation/diagnostics.h"
#include "platform/widgetkit/extension_main.h"

namespace extension {

// The extension's exported entry: hands the widget bundle to WidgetKit, whose start draws what
// the system asks for until the system ends it.
int main() {
  widgetkit::WidgetBundle::main<exportWidgets>();
  return 0;
}

}  // namespace extension

// The process enters the extension start, which sets the process up and calls the entry above.
int main(int argc, char** argv) {
  // A broken device.json is refused before anything runs: nothing is guessed.
  device::Device::selectFromArguments(argc, argv);
  if (auto checked = device::Device::current().checkSettings(); !checked) {
    foundation::reportDiagnostic("KourtLiveActivity", checked.error().localizedDescription());
    return 2;
  }
  return widgetkit::NSExtensionMain(argc, argv, &extension::main);
}
