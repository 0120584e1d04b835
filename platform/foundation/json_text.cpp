/*
 * Writes text as a quoted JSON string, measures how long that written form is, and checks text for
 * raw NUL bytes. appendJSONString and appendedJSONStringLength must apply the same escape rules,
 * or a length computed in advance would not match what is appended.
 */
#include "platform/foundation/json_text.h"

#include <cstdio>

namespace foundation {

void appendJSONString(std::string& out, std::string_view text) {
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

size_t appendedJSONStringLength(std::string_view text) {
  size_t length = 2;
  for (unsigned char c : text) {
    if (c == '"' || c == '\\' || c == '\n' || c == '\r' || c == '\t') {
      length += 2;
    } else {
      length += c < 0x20 ? 6 : 1;
    }
  }
  return length;
}

}  // namespace foundation

namespace foundation {

bool holdsRawNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace foundation
