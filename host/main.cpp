// The app's process entry: the command line, then the application loop with AppDelegate.
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "host/app_delegate.h"
#include "host/command_line.h"
#include "host/injected_events.h"
#include "platform/activitykit/activity_drawings.h"
#include "platform/device/device.h"
#include "platform/foundation/diagnostics.h"
#include "platform/uikit/ui_application.h"

int main(int argc, char** argv) {
  auto commandLine = host::CommandLine::parse(std::vector<std::string>(argv, argv + argc));
  if (!commandLine) {
    host::reportUsageError(commandLine.error());
    return 2;
  }
  if (commandLine->deviceDirectory) device::Device::select(*commandLine->deviceDirectory);
  // From here on the device is chosen. A broken device.json is refused before anything runs:
  // nothing is guessed.
  if (auto checked = device::Device::current().checkSettings(); !checked) {
    foundation::reportDiagnostic("kourtly", checked.error().localizedDescription());
    return 2;
  }

  host::CommandLine::setCurrent(*commandLine);
  host::addEventsAfterLaunch(uikit::UIApplication::shared(), commandLine->events);
  std::string delegateClassName = host::AppDelegate::runtimeClassName();
  int status = uikit::UIApplicationMain(argc, argv, std::nullopt, delegateClassName);
  // `--show-activities` asks the simulated device to show, once the run has ended, what its lock
  // screen shows: each running live activity with its drawing.
  if (commandLine->showActivities) {
    activitykit::printRunningActivities(std::cout);
    std::cout.flush();
  }
  std::exit(status);
}
