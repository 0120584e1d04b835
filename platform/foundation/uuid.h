// UUID: a 128-bit universally unique identifier (libuuid). Plain value; thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

class UUID {
 public:
  // A new random identifier.
  UUID();
  // Parses the 8-4-4-4-12 hexadecimal form, either letter case; none otherwise.
  static std::optional<UUID> parse(std::string_view text);
  // The 8-4-4-4-12 form in upper case.
  std::string uuidString() const;

  bool operator==(const UUID& other) const { return bytes_ == other.bytes_; }

 private:
  std::array<uint8_t, 16> bytes_{};
};

}  // namespace foundation
