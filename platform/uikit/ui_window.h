// Views, the main screen and the window.
//
// UIView is the base of what the window shows; UIWindow holds one root view and can be made key
// and visible. These are main-thread objects, as on the phone; UIScreen::main() may be read from
// any thread (it reads the device's settings).
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/class_registry.h"
#include "platform/uikit/geometry.h"

namespace uikit {

class UIView : public runtime::Object {
 public:
  UIView() = default;
  explicit UIView(CGRect frame) : frame_(frame) {}
  const CGRect& frame() const { return frame_; }
  void setFrame(CGRect frame) { frame_ = frame; }
  // A readable one-line account of the view, for logs and tests.
  virtual std::string description() const { return "UIView"; }

 private:
  CGRect frame_;
};

class UIScreen {
 public:
  static UIScreen& main();
  // The screen's bounds in points, from the device's settings (origin 0,0).
  CGRect bounds() const;
};

class UIWindow : public UIView {
 public:
  explicit UIWindow(CGRect frame) : UIView(frame) {}

  const std::shared_ptr<UIView>& rootView() const { return rootView_; }
  void setRootView(std::shared_ptr<UIView> view);
  void makeKeyAndVisible();
  bool isKeyWindow() const { return isKey_; }
  bool isHidden() const { return hidden_; }
  std::string description() const override;

 private:
  std::shared_ptr<UIView> rootView_;
  bool isKey_ = false;
  bool hidden_ = true;
};

}  // namespace uikit
