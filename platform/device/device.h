// The simulated device: a directory whose "device.json" holds the device's settings (system
// version, screen, account and permission switches, ...) and whose files hold the state of the
// system services, which outlives every process.
//
// The directory is `--device DIR`, else $KOURTLY_DEVICE, else ".kourtly-device" in the working
// directory. A missing file or key gives the default; a malformed file or a value of the wrong
// kind is a clear error naming the file and the key. Settings are read afresh on each call, so a
// test may rewrite device.json between calls. The device's "osVersion" is what
// foundation::ProcessInfo answers in every program this layer is linked into. Thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/error_or.h"
#include "platform/foundation/operating_system_version.h"

namespace device {

using foundation::OperatingSystemVersion;

// The codes of the device's errors (domain "KourtlyDevice").
enum class DeviceError {
  invalidSetting = 1,  // device.json or one of its keys cannot be read or written
};

class Device {
 public:
  // The device of this process.
  static Device& current();
  // Chooses the device directory (from the command line); created when missing.
  static void select(std::string directory);
  // Picks the device from "--device DIR" in argv (removing nothing) or the environment.
  static void selectFromArguments(int argc, char** argv);

  std::string directory() const;
  // A path inside the device directory (the directory is created when missing).
  std::string pathFor(std::string_view name) const;

  foundation::ErrorOr<std::string> stringSetting(std::string_view key,
                                                 std::string_view fallback) const;
  foundation::ErrorOr<double> numberSetting(std::string_view key, double fallback) const;
  foundation::ErrorOr<bool> boolSetting(std::string_view key, bool fallback) const;

  // "osVersion" (default "26.0").
  foundation::ErrorOr<OperatingSystemVersion> osVersion() const;
  // "screenWidth" and "screenHeight" in points (default 393 by 852).
  foundation::ErrorOr<double> screenWidth() const;
  foundation::ErrorOr<double> screenHeight() const;

  // Writes one setting (a JSON value) into device.json, as the person using the device changes
  // it; other keys are kept. The file is replaced whole, so a reader never sees half of it.
  foundation::ErrorOr<void> writeSetting(std::string_view key, std::string_view jsonValue);
  foundation::ErrorOr<void> writeSettingForTesting(std::string_view key,
                                                   std::string_view jsonValue) {
    return writeSetting(key, jsonValue);
  }

 private:
  Device() = default;
};

}  // namespace device
