// ProcessInfo: the running system's version. It comes from the source installed by the layer
// that knows it (the simulated device installs its "osVersion" when it is linked in); without
// one it is 26.0. A drawing made for another version carries that version in its own view
// environment; nothing changes this one for a part of the process. Thread-safe.
#pragma once

#include "platform/foundation/operating_system_version.h"

namespace foundation {

class ProcessInfo {
 public:
  static ProcessInfo& processInfo();
  OperatingSystemVersion operatingSystemVersion() const;
  bool isOperatingSystemAtLeast(OperatingSystemVersion version) const;

  // Where the running system's version is read, on every call (the device layer installs it).
  using VersionSource = OperatingSystemVersion (*)();
  static void setOperatingSystemVersionSource(VersionSource source);
};

}  // namespace foundation
