/*
 * Round-trips JSON text through the library alone, as a benchmark's bare baseline.
 */
#include "platform/foundation/benchmark_baselines.h"

#include <nlohmann/json.hpp>

namespace foundation::baselines {

std::string plainJsonParseAndDump(std::string_view text) {
  return nlohmann::json::parse(text).dump();
}

}  // namespace foundation::baselines
