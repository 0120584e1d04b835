// Fuzz target for the cleaning of the path and file name that a script passes: the input is the
// path, a newline, then the file name (any bytes: a script's text may carry lone surrogates).
// Made UTF-8 and cleaned, as the module does, neither may name a location outside the base
// directory, and both are valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "modules/cloud-sync/storage_scope.h"
#include "platform/foundation/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t newline = input.find('\n');
  std::string path = input.substr(0, newline);
  std::string fileName = newline == std::string::npos ? "" : input.substr(newline + 1);
  if (path.find('\0') != std::string::npos || fileName.find('\0') != std::string::npos) {
    return 0;  // refused before cleaning
  }
  std::string cleanedPath =
      cloud_sync::cleanRelativePath(foundation::replacingUnpairedSurrogates(path));
  std::string cleanedName =
      cloud_sync::cleanRelativePath(foundation::replacingUnpairedSurrogates(fileName));
  if (cleanedPath.find("..") != std::string::npos || cleanedName.find("..") != std::string::npos) {
    std::abort();
  }
  if (!foundation::utf8DataWithoutLossyConversion(cleanedPath) ||
      !foundation::utf8DataWithoutLossyConversion(cleanedName)) {
    std::abort();
  }
  const std::filesystem::path base = "/device/icloud/container";
  auto directory = cloud_sync::appendingRelativePath(
      foundation::URL::fileURLWithPath(base.string()), cleanedPath);
  auto file = cloud_sync::appendingRelativePath(directory, cleanedName);
  auto relative = std::filesystem::path(file.path()).lexically_normal().lexically_relative(base);
  if (relative.empty() || *relative.begin() == "..") std::abort();
  return 0;
}
