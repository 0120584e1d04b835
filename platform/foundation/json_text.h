// JSON text helpers for layers that write JSON by hand (drawn trees, plain values).
#pragma once

#include <string>
#include <string_view>

namespace foundation {

// Appends the text as a quoted JSON string, escaping quotes, backslashes and control characters.
void appendJSONString(std::string& out, std::string_view text);

}  // namespace foundation
