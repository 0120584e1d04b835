/*
 * Gives the main screen's bounds from the device's settings, and keeps a window's root view the
 * size of the window.
 */
#include "platform/uikit/ui_window.h"

#include <cstdio>

#include "platform/device/device.h"

namespace uikit {

UIScreen& UIScreen::main() {
  static UIScreen screen;
  return screen;
}

CGRect UIScreen::bounds() const {
  // Both sizes from one reading of the settings.
  auto sizes = []() -> foundation::ErrorOr<CGSize> {
    // Either size failing to read falls back to the device's default for both.
    auto settings = TRY(device::Device::current().settings());
    return CGSize{TRY(settings.screenWidth()), TRY(settings.screenHeight())};
  }();
  if (!sizes) {
    device::Device::reportBrokenSetting("UIKit", sizes.error());
    return {{0, 0}, {device::kDefaultScreenWidth, device::kDefaultScreenHeight}};
  }
  return {{0, 0}, *sizes};
}

void UIWindow::setRootView(std::shared_ptr<UIView> view) {
  // A null root view is stored without any frame being set.
  if (view) view->setFrame({{0, 0}, frame().size});
  rootView_ = std::move(view);
}

void UIWindow::makeKeyAndVisible() {
  isKey_ = true;
  hidden_ = false;
}

std::string UIWindow::description() const {
  char size[64];
  // %g drops trailing zeros, so 320 by 568 prints as 320x568.
  std::snprintf(size, sizeof size, "%gx%g", frame().size.width, frame().size.height);
  return std::string("UIWindow ") + size + (isKey_ ? " key" : "") +
         (hidden_ ? " hidden" : " visible") +
         " root=" + (rootView_ ? rootView_->description() : "none");
}

}  // namespace uikit
