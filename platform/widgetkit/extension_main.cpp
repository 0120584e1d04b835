#include "platform/widgetkit/extension_main.h"

#include <iostream>

#include "platform/device/device.h"

namespace widgetkit {

int NSExtensionMain(int argc, char** argv, int (*extensionEntry)()) {
  device::Device::selectFromArguments(argc, argv);
  // Requests and answers are whole lines on the standard streams; nothing mixes C stdio in.
  std::ios::sync_with_stdio(false);
  return extensionEntry();
}

}  // namespace widgetkit
