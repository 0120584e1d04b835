#include "platform/foundation/process_info.h"

#include <cstdio>

#include "platform/device/device.h"

namespace foundation {

ProcessInfo& ProcessInfo::processInfo() {
  static ProcessInfo info;
  return info;
}

OperatingSystemVersion ProcessInfo::operatingSystemVersion() const {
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
