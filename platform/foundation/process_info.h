// ProcessInfo: the running system's version, unless a scoped version is in force. The version
// comes from the source installed by the layer that knows it (the simulated device installs its
// "osVersion" when it is linked in); without one it is 26.0. Thread-safe.
#pragma once

#include <optional>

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

  // Answers `version` instead of the device's while it lives, then puts back what was there. It
  // holds for the whole process, on every thread: the widget extension, which draws one request
  // at a time, uses it while it draws a request that names its own system version.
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
