// Fuzz target for the cleaning of the path and file name that a script passes: the input is the
// path, a newline, then the file name. Cleaned, neither may name a location outside the base
// directory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "modules/cloud-sync/storage_scope.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t newline = input.find('\n');
  std::string path = input.substr(0, newline);
  std::string fileName = newline == std::string::npos ? "" : input.substr(newline + 1);
  if (path.find('\0') != std::string::npos || fileName.find('\0') != std::string::npos) {
    return 0;  // refused before cleaning
  }
  std::string cleanedPath = cloud_sync::cleanRelativePath(path);
  std::string cleanedName = cloud_sync::cleanRelativePath(fileName);
  if (cleanedPath.find("..") != std::string::npos || cleanedName.find("..") != std::string::npos) {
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
