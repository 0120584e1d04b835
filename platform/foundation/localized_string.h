// Localisable texts: a key with arguments, looked up in a bundle's default strings table and
// formatted as the platform formats "%lld", "%@", "%%" and positional forms such as "%1$lld".
// With no table or no entry the key is its own format. Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace foundation {

// One argument of a format: a 64-bit integer ("%lld") or a text ("%@").
using FormatArgument = std::variant<int64_t, std::string>;

// Fills the arguments into the format. A placeholder whose argument is missing or of the other
// kind is left as it stands rather than read wrongly.
std::string formatString(std::string_view format, const std::vector<FormatArgument>& arguments);

}  // namespace foundation

namespace foundation {

// A localizable text resource: a key the system looks up in the app's strings table when it
// shows the text (with no entry the key is shown as it is). Plain value.
struct LocalizedStringResource {
  explicit LocalizedStringResource(std::string key) : key(std::move(key)) {}
  std::string key;
  bool operator==(const LocalizedStringResource&) const = default;
};

}  // namespace foundation
