// Bundle: a folder that holds a program, its information file and its resources.
//
// The main bundle is the folder of the running executable, found from the executable's own
// path, so a program runs from any working directory. Its information file is "Info.json" (a JSON
// object, e.g. "CFBundleName"); its default strings table is "Localizable.json" (a JSON object of
// key to format). Lookups are thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/url.h"

namespace foundation {

class Bundle {
 public:
  explicit Bundle(std::string path);
  static const Bundle& main();
  static void setMainForTesting(std::string path);

  const std::string& bundlePath() const { return path_; }
  // The URL of the resource "name.extension", or none when the bundle holds no such file.
  std::optional<URL> urlForResource(std::string_view name, std::string_view extension) const;
  // A string value of the information file, or none.
  std::optional<std::string> infoValue(std::string_view key) const;
  // The format for a key in the default strings table; the key itself when there is none.
  std::string localizedString(std::string_view key) const;

 private:
  std::string path_;
};

}  // namespace foundation
