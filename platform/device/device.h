// The simulated device: a directory whose "device.json" holds the device's settings (system
// version, screen, account and permission switches, ...) and whose files hold the state of the
// system services, which outlives every process.
//
// The directory is the one the program selects (its command line's `--device DIR`), else
// $KOURTLY_DEVICE, else ".kourtly-device" in the working directory.
// A missing file or key gives the default; a file that cannot be read (a symbolic-link
// loop, a directory in its place), is malformed, too large or too deeply nested, or a value of
// the wrong kind, is a clear error naming the file and the key. Settings are read afresh on each
// call, so a test may rewrite device.json between calls. The device's "osVersion" is what
// foundation::ProcessInfo answers in every program this layer is linked into. Thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device/default_screen.h"
#include "platform/foundation/error_or.h"
#include "platform/foundation/operating_system_version.h"

namespace device {

using foundation::OperatingSystemVersion;

// The codes of the device's errors, in their domain.
inline constexpr const char* kDeviceErrorDomain = "KourtlyDevice";
enum class DeviceError {
  invalidSetting = 1,  // device.json or one of its keys cannot be read or written
  invalidFolder = 2,   // the device folder is not a folder the device's state can be kept in
};

// The colour scheme in which the system has the device's live activities drawn.
enum class ColorScheme { light, dark };

// The settings of one device.json once read, with a typed read of each key. Plain data: copy
// and read it from any thread.
class DeviceSettings {
 public:
  // The settings in `text`, the content of `file` (which the errors name). At most 1 MiB and 64
  // levels of nesting; the text must hold a JSON object.
  static foundation::ErrorOr<DeviceSettings> parse(std::string_view text, std::string file);

  // The value of `key`: the fallback when absent, an error naming the file and the key when it
  // holds another kind of value.
  foundation::ErrorOr<std::string> string(std::string_view key, std::string_view fallback) const;
  foundation::ErrorOr<double> number(std::string_view key, double fallback) const;
  foundation::ErrorOr<bool> boolean(std::string_view key, bool fallback) const;
  // A limit such as "maxAlarms": a whole number of at least 0 (and at most 10^9).
  foundation::ErrorOr<long> count(std::string_view key, long fallback) const;

  // A name such as "alarmAuthorization": one of `allowed` (the fallback when absent).
  foundation::ErrorOr<std::string> oneOf(std::string_view key, std::string_view fallback,
                                         const std::vector<std::string_view>& allowed) const;

  // Every key of the device's settings within its rule; the first broken one is the error,
  // naming the file, the key and what it must be.
  foundation::ErrorOr<void> check() const;

  // "osVersion" (default "26.0").
  foundation::ErrorOr<OperatingSystemVersion> osVersion() const;
  // "screenWidth" and "screenHeight": a number of points above 0 (default 393 by 852).
  foundation::ErrorOr<double> screenWidth() const;
  foundation::ErrorOr<double> screenHeight() const;
  // "colorScheme": "light" (default) or "dark".
  foundation::ErrorOr<ColorScheme> colorScheme() const;
  // "iCloudDownloadSeconds": how long an iCloud file takes to download, at least 0 (default 1).
  foundation::ErrorOr<double> iCloudDownloadSeconds() const;
  // "cloudKitDirectory": the cloud database's folder, without a NUL character (default, and when
  // empty, "cloudkit").
  foundation::ErrorOr<std::string> cloudKitDirectory() const;

 private:
  struct Values;
  DeviceSettings(std::shared_ptr<const Values> values, std::string file)
      : values_(std::move(values)), file_(std::move(file)) {}
  std::shared_ptr<const Values> values_;
  std::string file_;
};

class Device {
 public:
  // The device of this process.
  static Device& current();
  // Chooses the device directory (from the command line); created when missing.
  static void select(std::string directory);

  std::string directory() const;
  // A path inside the device directory (the directory is created when missing).
  std::string pathFor(std::string_view name) const;

  // The settings in device.json now; no file gives every default.
  foundation::ErrorOr<DeviceSettings> settings() const;

  foundation::ErrorOr<bool> boolSetting(std::string_view key, bool fallback) const;
  foundation::ErrorOr<long> countSetting(std::string_view key, long fallback) const;
  foundation::ErrorOr<std::string> oneOfSetting(std::string_view key, std::string_view fallback,
                                                const std::vector<std::string_view>& allowed) const;

  // Checks the device folder, then every setting in device.json (DeviceSettings::check). The
  // programs call it when they start and refuse to start on a broken one. The folder may be
  // missing (it is made when first used); it must not be something other than a folder, nor lie
  // in /proc, the kernel's view of its processes, where nothing can be kept. The check makes
  // nothing.
  foundation::ErrorOr<void> checkSettings() const;

  // Reports a setting's error on standard error through `component`, once per process for each
  // distinct error: the layers call it where a setting broke while the program runs, and fail
  // the call that read it.
  static void reportBrokenSetting(std::string_view component, const foundation::Error& error);

  foundation::ErrorOr<OperatingSystemVersion> osVersion() const;
  foundation::ErrorOr<double> screenWidth() const;
  foundation::ErrorOr<double> screenHeight() const;
  foundation::ErrorOr<ColorScheme> colorScheme() const;
  foundation::ErrorOr<double> iCloudDownloadSeconds() const;

  // Writes one setting (a JSON value) into device.json, as the person using the device changes
  // it; other keys are kept. The read, change and write hold an exclusive flock on
  // "device.json.lock", so no change of another thread or process is lost; the file is replaced
  // whole and durably (foundation::replaceFileDurably), so a reader never sees half of it. A
  // broken file is an error, never overwritten. Holding the lock, it first removes the
  // temporary files of device.json that a writer killed midway left beside it.
  foundation::ErrorOr<void> writeSetting(std::string_view key, std::string_view jsonValue);
  foundation::ErrorOr<void> writeSettingForTesting(std::string_view key,
                                                   std::string_view jsonValue) {
    return writeSetting(key, jsonValue);
  }

 private:
  Device() = default;
};

}  // namespace device
