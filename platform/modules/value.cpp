#include "platform/modules/value.h"

#include <cmath>
#include <cstdio>

namespace modules {

const Value* Value::member(std::string_view key) const {
  const ValueMap* map = ifMap();
  if (!map) return nullptr;
  auto it = map->find(key);
  return it == map->end() ? nullptr : &it->second;
}

namespace {

void appendQuoted(std::string& out, const std::string& text) {
  out += '"';
  for (char c : text) {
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
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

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
      // Same number rule as elsewhere: 7.0 prints "7", while 0.5 and 1e20 take %.17g and print
      // "0.5" and "1e+20".
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) {
        std::snprintf(buffer, sizeof buffer, "%.0f", d);
      } else {
        std::snprintf(buffer, sizeof buffer, "%.17g", d);
      }
      out += buffer;
      break;
    }
    case Value::Kind::string:
      appendQuoted(out, *value.ifString());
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
        appendQuoted(out, key);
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

}  // namespace modules
