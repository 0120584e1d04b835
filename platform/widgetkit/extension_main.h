// The start of an app extension's process: it picks the simulated device from the command line
// or the environment, then hands control to the extension's own entry and returns its result.
// Called once, from the process's main thread.
#pragma once

namespace widgetkit {

int NSExtensionMain(int argc, char** argv, int (*extensionEntry)());

}  // namespace widgetkit
