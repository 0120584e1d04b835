// The app's process entry: the application loop with AppDelegate.
#include <cstdlib>
#include <optional>
#include <string>

#include "host/app_delegate.h"
#include "platform/uikit/ui_application.h"

int main(int argc, char** argv) {
  std::string delegateClassName = host::AppDelegate::runtimeClassName();
  int status = uikit::UIApplicationMain(argc, argv, std::nullopt, delegateClassName);
  std::exit(status);
}
