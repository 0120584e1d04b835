/*
 * Gives one process-wide ProcessInfo. Its system version comes from a settable source function, or
 * is kDefaultSystemVersion while no source is set.
 */
#include "platform/foundation/process_info.h"

#include <atomic>

namespace foundation {

ProcessInfo& ProcessInfo::processInfo() {
  static ProcessInfo info;
  return info;
}

namespace {
std::atomic<ProcessInfo::VersionSource>& versionSource() {
  static std::atomic<ProcessInfo::VersionSource> source{nullptr};
  return source;
}
}  // namespace

void ProcessInfo::setOperatingSystemVersionSource(VersionSource source) {
  versionSource().store(source);
}

OperatingSystemVersion ProcessInfo::operatingSystemVersion() const {
  // The source is loaded atomically and called on every query, so storing null brings back the
  // default.
  if (VersionSource source = versionSource().load()) return source();
  return kDefaultSystemVersion;
}

bool ProcessInfo::isOperatingSystemAtLeast(OperatingSystemVersion version) const {
  // Compares major, then minor, then patch: 16.2.0 is not at least 16.10.0.
  return operatingSystemVersion() >= version;
}

}  // namespace foundation
