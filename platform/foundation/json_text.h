// JSON text helpers: writing JSON by hand (drawn trees, plain values), and the one check every
// parse of outside JSON text makes first.
#pragma once

#include <string>
#include <string_view>

namespace foundation {

// Appends the text as a quoted JSON string, escaping quotes, backslashes and control characters.
void appendJSONString(std::string& out, std::string_view text);
// The length of what appendJSONString appends for `text`, quotes and escapes included.
size_t appendedJSONStringLength(std::string_view text);

// True when `text` holds a raw NUL byte. JSON text never does: inside a string a NUL must be
// escaped, and outside one it is no token. The JSON library takes a NUL as the end of its
// input, so without this check "{}" followed by NUL and anything would read as "{}".
bool holdsRawNul(std::string_view text);

// The JSON value of `text` in the JSON library's type `Json`, or a discarded value when the
// text is not valid JSON, a raw NUL byte included. Every layer that parses outside JSON text
// (requests, settings, stored content) parses it here.
template <typename Json>
Json parseJSONText(std::string_view text) {
  if (holdsRawNul(text)) return Json(Json::value_t::discarded);
  return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

}  // namespace foundation
