#include "modules/cloud-sync/storage_scope.h"

#include <filesystem>

#include "modules/cloud-sync/cloud_storage_error.h"
#include "platform/filemanager/file_manager.h"
#include "settings/build_settings.h"

namespace cloud_sync {
namespace {

using foundation::FileManager;
using foundation::URL;

// Replaces every occurrence of `from`, left to right, in one pass: text that a replacement
// leaves behind is not looked at again.
std::string replacingOccurrences(std::string_view text, std::string_view from,
                                 std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  for (size_t found; (found = text.find(from, start)) != std::string_view::npos;
       start = found + from.size()) {
    out.append(text.substr(start, found - start));
    out.append(to);
  }
  out.append(text.substr(start));
  return out;
}

// The folder that holds `url`: where the check for links starts, so that `url` itself is a step.
URL folderHolding(const URL& url) {
  return URL::fileURLWithPath(std::filesystem::path(url.path()).parent_path().string());
}

}  // namespace

std::string_view iCloudContainerIdentifier() { return settings::kICloudContainerIdentifier; }

foundation::ErrorOr<BaseDirectory, CloudStorageError> baseDirectoryOf(
    const std::string& scope, const std::string& pathArgument) {
  FileManager& files = FileManager::defaultManager();
  if (scope == "app_data") {
    auto container = files.URLForUbiquityContainerIdentifier(iCloudContainerIdentifier());
    if (!container) return CloudStorageError::directoryNotFound(pathArgument);
    return BaseDirectory{*container, folderHolding(folderHolding(*container))};
  }
  if (scope == "documents") {
    if (auto container = files.URLForUbiquityContainerIdentifier(iCloudContainerIdentifier())) {
      return BaseDirectory{container->appendingPathComponent("Documents"),
                           folderHolding(folderHolding(*container))};
    }
    auto local = files.URLsForDirectory(foundation::SearchPathDirectory::documentDirectory,
                                        foundation::SearchPathDomainMask::userDomainMask);
    if (local.empty()) return CloudStorageError::directoryNotFound(pathArgument);
    return BaseDirectory{local.front(), folderHolding(local.front())};
  }
  return CloudStorageError::invalidScope(scope);
}

std::string cleanRelativePath(std::string_view path) {
  // 1. A leading run of slashes.
  size_t leading = path.find_first_not_of('/');
  std::string text(leading == std::string_view::npos ? "" : path.substr(leading));
  // 2. Every two consecutive dots.
  text = replacingOccurrences(text, "..", "");
  // 3. Doubled slashes, one pass.
  text = replacingOccurrences(text, "//", "/");
  // 4. Parent and current directory steps, until none is left.
  while (text.find("../") != std::string::npos || text.find("./") != std::string::npos) {
    text = replacingOccurrences(text, "../", "");
    text = replacingOccurrences(text, "./", "");
  }
  return text;
}

URL appendingRelativePath(const URL& base, std::string_view cleaned) {
  URL location = base;
  size_t start = 0;
  while (start <= cleaned.size()) {
    size_t slash = cleaned.find('/', start);
    if (slash == std::string_view::npos) slash = cleaned.size();
    if (slash > start)
      location = location.appendingPathComponent(cleaned.substr(start, slash - start));
    start = slash + 1;
  }
  return location;
}

std::optional<std::string> firstLinkOnTheWay(const URL& from, const URL& location) {
  std::string top = from.path();
  std::string path = location.path();
  while (top.size() > 1 && top.back() == '/') top.pop_back();
  if (path.compare(0, top.size(), top) != 0) return std::nullopt;
  FileManager& files = FileManager::defaultManager();
  // Each step: the path up to the end of the next component, looked at itself, not through it.
  for (size_t end = top.size(); end < path.size();) {
    size_t next = path.find('/', end + 1);
    if (next == std::string::npos) next = path.size();
    if (next > end + 1) {
      std::string step = path.substr(0, next);
      auto attributes = files.attributesOfItemAtPath(step);
      if (!attributes) return std::nullopt;  // nothing further down exists
      auto type = attributes->find(foundation::NSFileType);
      const std::string* name =
          type == attributes->end() ? nullptr : std::get_if<std::string>(&type->second);
      if (name && *name == foundation::NSFileTypeSymbolicLink) return step;
    }
    end = next;
  }
  return std::nullopt;
}

}  // namespace cloud_sync
