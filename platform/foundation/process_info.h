// ProcessInfo: the running system's version, read from the simulated device (device.json
// "osVersion"), unless a scoped version is in force. Thread-safe.
#pragma once

#include <optional>

#include "platform/device/operating_system_version.h"

namespace foundation {

using device::OperatingSystemVersion;

class ProcessInfo {
 public:
  static ProcessInfo& processInfo();
  OperatingSystemVersion operatingSystemVersion() const;
  bool isOperatingSystemAtLeast(OperatingSystemVersion version) const;

  // Answers `version` instead of the device's while it lives, then puts back what was there (a
  // drawing request that names its own system version uses it).
  class ScopedVersion {
   public:
    explicit ScopedVersion(OperatingSystemVersion version);
    ~ScopedVersion();
    ScopedVersion(const ScopedVersion&) = delete;
    ScopedVersion& operator=(const ScopedVersion&) = delete;

   private:
    std::optional<OperatingSystemVersion> before_;
  };
};

}  // namespace foundation
