// A system version such as 26.0 or 16.2.1, compared field by field as the platform compares
// them (16.2 equals 16.2.0; 16.10 is later than 16.9). Plain value.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

struct OperatingSystemVersion {
  long majorVersion = 0;
  long minorVersion = 0;
  long patchVersion = 0;

  // Parses "major[.minor[.patch]]"; none for any other text.
  static std::optional<OperatingSystemVersion> parse(std::string_view text);
  std::string text() const;

  auto operator<=>(const OperatingSystemVersion&) const = default;
};

// The system version of a device that names none, and of a process that has no device.
inline constexpr OperatingSystemVersion kDefaultSystemVersion{26, 0, 0};

}  // namespace foundation
