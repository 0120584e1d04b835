// The KourtLiveActivity extension's program. The system starts it, never the app.
#include <cstdio>
#include <string>
#include <string_view>

#include "extension/widgets.h"
#include "platform/device/device.h"
#include "platform/foundation/diagnostics.h"
#include "platform/foundation/line_output.h"
#include "platform/widgetkit/extension_main.h"

namespace extension {

// The extension's exported entry: hands the widget bundle to WidgetKit, whose start draws what
// the system asks for until the system ends it.
int main() {
  widgetkit::WidgetBundle::main<exportWidgets>();
  return 0;
}

// The command line, read in this one place: "--device DIR" and nothing else; DIR is not empty.
// Anything else is a usage error: one line naming it, then the usage, on standard error; answers
// false.
bool readCommandLine(int argc, char** argv) {
  auto usageError = [](const std::string& message) {
    foundation::reportDiagnostic("KourtLiveActivity", message);
    foundation::writeLine(stderr, "usage: KourtLiveActivity [--device DIR]");
    return false;
  };
  for (int i = 1; i < argc; ++i) {
    std::string_view option = argv[i];
    if (option != "--device") {
      if (option.rfind("-", 0) == 0)
        return usageError("unknown option \"" + std::string(option) + "\"");
      return usageError("unexpected argument \"" + std::string(option) + "\"");
    }
    if (i + 1 >= argc || *argv[i + 1] == '\0' ||
        std::string_view(argv[i + 1]).rfind("--", 0) == 0) {
      return usageError("option \"--device\" needs a value");
    }
    device::Device::select(argv[++i]);
  }
  return true;
}

}  // namespace extension

// The process reads its command line, then enters the extension start, which sets the process up
// and calls the entry above.
int main(int argc, char** argv) {
  if (!extension::readCommandLine(argc, argv)) return 2;
  // From here on the device is chosen.

  if (auto checked = device::Device::current().checkSettings(); !checked) {
    // A broken device.json is refused before anything runs: nothing is guessed.
    foundation::reportDiagnostic("KourtLiveActivity", checked.error().localizedDescription());
    return 2;
  }
  return widgetkit::NSExtensionMain(argc, argv, &extension::main);
}
