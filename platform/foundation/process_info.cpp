#include "platform/foundation/process_info.h"

#include <atomic>
#include <mutex>

namespace foundation {

ProcessInfo& ProcessInfo::processInfo() {
  static ProcessInfo info;
  return info;
}

namespace {
std::mutex overrideMutex;
std::optional<OperatingSystemVersion> versionOverride;

std::atomic<ProcessInfo::VersionSource>& versionSource() {
  static std::atomic<ProcessInfo::VersionSource> source{nullptr};
  return source;
}
}  // namespace

void ProcessInfo::setOperatingSystemVersionSource(VersionSource source) {
  versionSource().store(source);
}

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
  if (VersionSource source = versionSource().load()) return source();
  return kDefaultSystemVersion;
}

bool ProcessInfo::isOperatingSystemAtLeast(OperatingSystemVersion version) const {
  return operatingSystemVersion() >= version;
}

}  // namespace foundation
