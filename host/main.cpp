// The app's process entry: the application loop with AppDelegate.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "host/app_delegate.h"
#include "platform/activitykit/activity_drawings.h"
#include "platform/device/device.h"
#include "platform/foundation/diagnostics.h"
#include "platform/uikit/ui_application.h"

int main(int argc, char** argv) {
  // A broken device.json is refused before anything runs: nothing is guessed.
  device::Device::selectFromArguments(argc, argv);
  if (auto checked = device::Device::current().checkSettings(); !checked) {
    foundation::reportDiagnostic("kourtly", checked.error().localizedDescription());
    return 2;
  }
  std::string delegateClassName = host::AppDelegate::runtimeClassName();
  int status = uikit::UIApplicationMain(argc, argv, std::nullopt, delegateClassName);
  // `--show-activities` asks the simulated device to show, once the run has ended, what its lock
  // screen shows: each running live activity with its drawing.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--show-activities") == 0) {
      activitykit::printRunningActivities(std::cout);
      std::cout.flush();
      break;
    }
  }
  std::exit(status);
}
