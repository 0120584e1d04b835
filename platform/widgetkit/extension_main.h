// The start of an app extension's process: it sets up the standard streams, then hands control to
// the extension's own entry and returns its result. The program has read its command line (and
// chosen the device) before. Called once, from the process's main thread.
#pragma once

namespace widgetkit {

int NSExtensionMain(int argc, char** argv, int (*extensionEntry)());

}  // namespace widgetkit
