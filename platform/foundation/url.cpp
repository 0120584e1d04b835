#include "platform/foundation/url.h"

#include <uriparser/Uri.h>

namespace foundation {
namespace {

// Parses the text as a URI reference; answers whether it parsed, filling scheme and path.
bool parse(std::string_view text, std::string* scheme, std::string* path) {
  // The parser needs NUL-terminated text, and the copy must outlive uri, whose ranges point into
  // it.
  std::string copy(text);
  UriUriA uri;
  const char* errorPosition = nullptr;
  if (uriParseSingleUriA(&uri, copy.c_str(), &errorPosition) != URI_SUCCESS) return false;
  if (scheme && uri.scheme.first) scheme->assign(uri.scheme.first, uri.scheme.afterLast);
  if (path) {
    std::string p;
    // The segments do not carry the leading '/', so it is put back for an absolute path or a path
    // after a host.
    if (uri.absolutePath || (uri.hostText.first != nullptr && uri.pathHead)) p = "/";
    for (UriPathSegmentA* segment = uri.pathHead; segment; segment = segment->next) {
      p.append(segment->text.first, segment->text.afterLast);
      if (segment->next) p += '/';
    }
    std::string decoded = p;
    decoded.push_back('\0');
    // Decodes percent escapes in place; assigning c_str() then ends the path at the first NUL,
    // whether it was decoded or is the terminator.
    uriUnescapeInPlaceA(decoded.data());
    *path = decoded.c_str();
  }
  // Reached only after a successful parse.
  uriFreeUriMembersA(&uri);
  return true;
}

std::string escapePath(std::string_view path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    // Letters, digits, '/', '-', '_', '.' and '~' stay as they are; every other byte becomes %XX,
    // so ' ' gives "%20" and "é" (C3 A9) gives "%C3%A9".
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// Undoes escapePath; the path ends at a NUL, as the parser's decoding ends it.
std::string unescapePath(std::string_view escaped) {
  // Handles only the uppercase digits that escapePath writes.
  auto hex = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
  std::string out;
  out.reserve(escaped.size());
  for (size_t i = 0; i < escaped.size(); ++i) {
    char c = escaped[i];
    if (c == '%' && i + 2 < escaped.size()) {
      c = static_cast<char>(hex(escaped[i + 1]) * 16 + hex(escaped[i + 2]));
      i += 2;
    }
    // Stops at a NUL to match the truncation in parse.
    if (c == '\0') break;
    out += c;
  }
  return out;
}

constexpr std::string_view kFileScheme = "file://";

}  // namespace

std::optional<URL> URL::make(std::string_view text) {
  // Empty text never becomes a URL; otherwise the text is kept as given once it parses.
  if (text.empty()) return std::nullopt;
  std::string scheme;
  if (!parse(text, &scheme, nullptr)) return std::nullopt;
  return URL(std::string(text), scheme == "file");
}

URL URL::fileURLWithPath(std::string_view path) {
  return URL(std::string(kFileScheme) + escapePath(path), true, !path.empty() && path[0] == '/');
}

std::string URL::scheme() const {
  std::string scheme;
  // Parsed again on each call; text that fails to parse gives an empty scheme.
  parse(text_, &scheme, nullptr);
  return scheme;
}

std::string URL::path() const {
  if (escapedAbsolutePath_) return unescapePath(std::string_view(text_).substr(kFileScheme.size()));
  std::string path;
  parse(text_, nullptr, &path);
  return path;
}

URL URL::appendingPathComponent(std::string_view component) const {
  std::string text = text_;
  // Adds a separator unless the text already ends with '/'.
  if (text.empty() || text.back() != '/') text += '/';
  // Only file URLs escape the component; others append it exactly as given.
  text += isFile_ ? escapePath(component) : std::string(component);
  return URL(std::move(text), isFile_, escapedAbsolutePath_);
}

}  // namespace foundation
