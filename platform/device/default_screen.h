// The main screen of a device whose settings name no size, in points. A header of its own, so
// that layers drawing for a screen (the view framework, UIKit) share the size without the device.
#pragma once

namespace device {

inline constexpr double kDefaultScreenWidth = 393;
inline constexpr double kDefaultScreenHeight = 852;

}  // namespace device
