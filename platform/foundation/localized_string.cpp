/*
 * Fills integer and text arguments into a printf-like format in one left-to-right pass. Each
 * recognised placeholder is replaced by its argument, and every other character is copied
 * unchanged.
 */
#include "platform/foundation/localized_string.h"

#include <cctype>

namespace foundation {

// Handles the conversions the system's keys use: "%lld" (and "%ld", "%d"), "%@", "%%", each
// optionally positional ("%2$@"). Unknown or mismatched placeholders stay as written.
std::string formatString(std::string_view format, const std::vector<FormatArgument>& arguments) {
  std::string out;
  size_t nextArgument = 0;
  for (size_t i = 0; i < format.size();) {
    char c = format[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    // "%%" is checked before any placeholder, so "100%%" gives "100%" and uses no argument.
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    size_t j = i + 1;
    // Optional position: digits followed by '$'.
    size_t position = 0;
    size_t k = j;
    while (k < format.size() && std::isdigit(static_cast<unsigned char>(format[k]))) {
      position = position * 10 + static_cast<size_t>(format[k] - '0');
      ++k;
    }
    // Digits count as a position only when a '$' follows and the number is not zero. In "%0$@" and
    // "%5d" they do not, the following character is no conversion, and the '%' is copied as plain
    // text with scanning resumed just after it.
    bool positional = k > j && k < format.size() && format[k] == '$' && position > 0;
    if (positional) j = k + 1;
    enum class Kind { none, integer, object } kind = Kind::none;
    size_t end = j;
    // j is at most the format's size, so at the very end, as in a trailing "%", compare reads a
    // shorter tail and fails to match instead of throwing.
    if (format.compare(j, 3, "lld") == 0) {
      kind = Kind::integer;
      end = j + 3;
    } else if (format.compare(j, 2, "ld") == 0) {
      kind = Kind::integer;
      end = j + 2;
    } else if (j < format.size() && format[j] == 'd') {
      kind = Kind::integer;
      end = j + 1;
    } else if (j < format.size() && format[j] == '@') {
      kind = Kind::object;
      end = j + 1;
    }
    if (kind == Kind::none) {
      out += c;
      ++i;
      continue;
    }
    // A positional placeholder uses its own index and does not advance the sequential counter;
    // "%2$@" reads argument 1.
    size_t index = positional ? position - 1 : nextArgument++;
    const FormatArgument* argument = index < arguments.size() ? &arguments[index] : nullptr;
    if (kind == Kind::integer && argument && std::holds_alternative<int64_t>(*argument)) {
      out += std::to_string(std::get<int64_t>(*argument));
    } else if (kind == Kind::object && argument && std::holds_alternative<std::string>(*argument)) {
      out += std::get<std::string>(*argument);
    } else {
      // The whole placeholder, position included, is copied as written: "%lld" with no arguments
      // stays "%lld".
      out.append(format.substr(i, end - i));
    }
    i = end;
  }
  return out;
}

}  // namespace foundation
