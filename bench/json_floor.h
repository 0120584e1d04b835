// The floor of the coding benchmarks: the JSON library's own work, which they set beside the keyed
// coder of platform/foundation so that the cost of that layer shows. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace floors {

// Parses the JSON text with the JSON library and writes it out again.
std::string plainJsonParseAndDump(std::string_view text);

}  // namespace floors
