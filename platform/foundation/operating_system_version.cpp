/*
 * Parses a dotted version of one to three non-negative fields and writes it back with all three
 * fields.
 */
#include "platform/foundation/operating_system_version.h"

#include <charconv>

namespace foundation {

std::optional<OperatingSystemVersion> OperatingSystemVersion::parse(std::string_view text) {
  long fields[3] = {0, 0, 0};
  size_t count = 0;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  while (count < 3) {
    long value = 0;
    auto [next, error] = std::from_chars(p, end, value);
    // Gives none when there are no digits (empty text, "16." or "+1"), when the value is too large
    // for long, or when it is negative.
    if (error != std::errc() || next == p || value < 0) return std::nullopt;
    fields[count++] = value;
    p = next;
    if (p == end) break;
    if (*p != '.') return std::nullopt;
    ++p;
  }
  if (p != end) return std::nullopt;
  return OperatingSystemVersion{fields[0], fields[1], fields[2]};
}

std::string OperatingSystemVersion::text() const {
  return std::to_string(majorVersion) + "." + std::to_string(minorVersion) + "." +
         std::to_string(patchVersion);
}

}  // namespace foundation
