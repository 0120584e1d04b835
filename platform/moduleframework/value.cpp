/*
 * Implements Value's out-of-line copy, move and destruction, map member lookup and the one-line
 * description. description() walks the value recursively through append, writing null, booleans,
 * numbers, quoted strings, lists and maps into one string. Map entries come out in the map's
 * sorted key order, because ValueMap is a std::map.
 */
#include "platform/moduleframework/value.h"

#include <cmath>
#include <cstdio>

#include "platform/foundation/json_text.h"

namespace moduleframework {

Value::Value(const Value& other) = default;
Value::Value(Value&& other) noexcept = default;
Value& Value::operator=(const Value& other) = default;
Value& Value::operator=(Value&& other) noexcept = default;
Value::~Value() = default;

// The comparator is transparent, so the string_view key is found without building a std::string.
// Any value that is not a map answers nullptr.
const Value* Value::member(std::string_view key) const {
  const ValueMap* map = ifMap();
  if (!map) return nullptr;
  auto it = map->find(key);
  return it == map->end() ? nullptr : &it->second;
}

namespace {

void append(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::null:
      out += "null";
      break;
    case Value::Kind::boolean:
      out += *value.ifBool() ? "true" : "false";
      break;
    case Value::Kind::number: {
      double d = *value.ifNumber();
      char buffer[32];
      // Whole numbers below 1e15 in magnitude print with no fraction or exponent, so 3.0 gives
      // "3". Everything else, including NaN and the infinities, uses 17 significant digits, which
      // is enough to read the same double back; 2.5 still gives "2.5" because %g drops trailing
      // zeros.
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) {
        std::snprintf(buffer, sizeof buffer, "%.0f", d);
      } else {
        std::snprintf(buffer, sizeof buffer, "%.17g", d);
      }
      out += buffer;
      break;
    }
    case Value::Kind::string:
      foundation::appendJSONString(out, *value.ifString());
      break;
    case Value::Kind::list: {
      out += '[';
      bool first = true;
      for (const Value& element : *value.ifList()) {
        if (!first) out += ',';
        first = false;
        append(out, element);
      }
      out += ']';
      break;
    }
    case Value::Kind::map: {
      out += '{';
      bool first = true;
      for (const auto& [key, element] : *value.ifMap()) {
        if (!first) out += ',';
        first = false;
        foundation::appendJSONString(out, key);
        out += ':';
        append(out, element);
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

std::string Value::description() const {
  std::string out;
  append(out, *this);
  return out;
}

}  // namespace moduleframework
