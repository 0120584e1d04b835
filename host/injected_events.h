// The command line's events as the system delivers them to the running app: an opened URL and
// a continued web-browsing activity go to the application delegate, a contrast switch goes to
// the device's settings (whose change notification the bundle hears). Each is delivered once the
// app is idle (UIApplicationMain's rule). One that cannot be delivered (not a URL, a contrast
// other than "high" or "normal", a setting that cannot be kept) is reported on standard error as
// "kourtly: ..." and skipped. Main thread.
#pragma once

#include <vector>

#include "host/command_line.h"
#include "platform/uikit/ui_application.h"

namespace host {

// Adds `events`, in order, to those `application` delivers after launch.
void addEventsAfterLaunch(uikit::UIApplication& application,
                          const std::vector<InjectedEvent>& events);

}  // namespace host
