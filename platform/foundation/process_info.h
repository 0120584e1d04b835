// ProcessInfo: the running system's version, read from the simulated device (device.json
// "osVersion"). Thread-safe.
#pragma once

#include "platform/device/operating_system_version.h"

namespace foundation {

using device::OperatingSystemVersion;

class ProcessInfo {
 public:
  static ProcessInfo& processInfo();
  OperatingSystemVersion operatingSystemVersion() const;
  bool isOperatingSystemAtLeast(OperatingSystemVersion version) const;
};

}  // namespace foundation
