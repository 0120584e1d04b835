#include "platform/widgetkit/extension_main.h"

#include <iostream>

namespace widgetkit {

int NSExtensionMain(int argc, char** argv, int (*extensionEntry)()) {
  // Requests and answers are whole lines on the standard streams; nothing mixes C stdio in.
  std::ios::sync_with_stdio(false);
  return extensionEntry();
}

}  // namespace widgetkit
