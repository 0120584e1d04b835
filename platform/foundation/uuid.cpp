#include "platform/foundation/uuid.h"

#include <uuid/uuid.h>

#include <cctype>

namespace foundation {

UUID::UUID() { uuid_generate_random(bytes_.data()); }

std::optional<UUID> UUID::parse(std::string_view text) {
  // uuid_parse accepts the 36-character form only; check the shape first so that nothing
  // beyond it (a trailing character) slips through.
  if (text.size() != 36) return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) {
      return std::nullopt;
    }
  }
  std::string copy(text);
  UUID uuid;
  if (uuid_parse(copy.c_str(), uuid.bytes_.data()) != 0) return std::nullopt;
  return uuid;
}

std::string UUID::uuidString() const {
  char text[37];
  uuid_unparse_upper(bytes_.data(), text);
  return text;
}

}  // namespace foundation
