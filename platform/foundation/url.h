// URL: a parsed URI reference (uriparser), or a file location. Plain value; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace foundation {

class URL {
 public:
  // None when the text does not parse as a URI reference; the empty text gives none too.
  static std::optional<URL> make(std::string_view text);
  // A file URL for an absolute or relative file-system path.
  static URL fileURLWithPath(std::string_view path);

  const std::string& absoluteString() const { return text_; }
  // The scheme, or the empty text for a relative reference.
  std::string scheme() const;
  bool isFileURL() const { return isFile_; }
  // The decoded path (for a file URL, the file-system path).
  std::string path() const;
  // A new URL with one path component appended.
  URL appendingPathComponent(std::string_view component) const;

  bool operator==(const URL& other) const { return text_ == other.text_; }

 private:
  URL(std::string text, bool isFile, bool escapedAbsolutePath = false)
      : text_(std::move(text)), isFile_(isFile), escapedAbsolutePath_(escapedAbsolutePath) {}
  std::string text_;
  bool isFile_ = false;
  // The text is "file://" and an absolute path escaped by this class, nothing else: its path is
  // read back by undoing the escapes, with no parse.
  bool escapedAbsolutePath_ = false;
};

}  // namespace foundation
