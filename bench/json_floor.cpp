/*
 * Parses JSON text with nlohmann::json and serializes it again.
 */
#include "bench/json_floor.h"

#include <nlohmann/json.hpp>

namespace floors {

std::string plainJsonParseAndDump(std::string_view text) {
  return nlohmann::json::parse(text).dump();
}

}  // namespace floors
