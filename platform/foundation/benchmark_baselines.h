// Plain work of the libraries under the platform layers, which benchmarks set beside the
// system's own so that the cost of our layer shows.
#pragma once

#include <string>
#include <string_view>

namespace foundation::baselines {

// Parses the JSON text with the JSON library and writes it out again.
std::string plainJsonParseAndDump(std::string_view text);

}  // namespace foundation::baselines
