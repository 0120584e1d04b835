#include "platform/foundation/process_info.h"

#include <cstdio>
#include <mutex>

#include "platform/device/device.h"

namespace foundation {

ProcessInfo& ProcessInfo::processInfo() {
  static ProcessInfo info;
  return info;
}

namespace {
std::mutex overrideMutex;
std::optional<OperatingSystemVersion> versionOverride;
}  // namespace

ProcessInfo::ScopedVersion::ScopedVersion(OperatingSystemVersion version) {
  std::lock_guard lock(overrideMutex);
  before_ = versionOverride;
  versionOverride = version;
}

ProcessInfo::ScopedVersion::~ScopedVersion() {
  std::lock_guard lock(overrideMutex);
  versionOverride = before_;
}

OperatingSystemVersion ProcessInfo::operatingSystemVersion() const {
  {
    std::lock_guard lock(overrideMutex);
    if (versionOverride) return *versionOverride;
  }
  auto version = device::Device::current().osVersion();
  if (!version) {
    // A device whose setting is broken has been reported when it was read; answer the
    // default version rather than stop the process.
    std::fprintf(stderr, "device: %s\n", version.error().debugDescription().c_str());
    return OperatingSystemVersion{26, 0, 0};
  }
  return *version;
}

bool ProcessInfo::isOperatingSystemAtLeast(OperatingSystemVersion version) const {
  return operatingSystemVersion() >= version;
}

}  // namespace foundation
