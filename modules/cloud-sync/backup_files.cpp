#include "modules/cloud-sync/backup_files.h"

#include <variant>

#include "modules/cloud-sync/cloud_storage_error.h"
#include "modules/cloud-sync/storage_scope.h"
#include "platform/filemanager/file_manager.h"
#include "platform/foundation/clock.h"

namespace cloud_sync {
namespace {

using foundation::Date;
using foundation::ErrorOr;
using foundation::FileManager;
using foundation::URL;
using moduleframework::Value;
using moduleframework::ValueList;
using moduleframework::ValueMap;

constexpr double kDownloadTimeoutSeconds = 30.0;
constexpr double kDownloadPollSeconds = 0.1;

FileManager& files() { return FileManager::defaultManager(); }

ErrorOr<void> requireNotEmpty(const std::string& argument, const char* message) {
  if (argument.empty()) return CloudStorageError::unknown(message).asError();
  return {};
}

// The cleaned form of a path or file name. A NUL character would cut the name short in the
// system calls, which would then act on another file: such a name is refused.
ErrorOr<std::string> cleaned(const std::string& argument, const char* what) {
  if (argument.find('\0') != std::string::npos) {
    return CloudStorageError::unknown(std::string(what) + " cannot contain a NUL character")
        .asError();
  }
  return cleanRelativePath(argument);
}

ErrorOr<URL> directoryLocation(const std::string& path, const std::string& scope) {
  URL base = TRY(baseDirectoryOf(scope, path));
  return appendingRelativePath(base, TRY(cleaned(path, "Path")));
}

struct Locations {
  URL directory;
  URL file;
};

ErrorOr<Locations> fileLocations(const std::string& path, const std::string& scope,
                                 const std::string& fileName) {
  URL directory = TRY(directoryLocation(path, scope));
  URL file = appendingRelativePath(directory, TRY(cleaned(fileName, "Filename")));
  return Locations{std::move(directory), std::move(file)};
}

// The location must be a directory: pathIsFile otherwise.
ErrorOr<void> requireDirectory(const URL& location) {
  FileInfo info = TRY(fileInfo(location));
  if (!info.isDirectory) return CloudStorageError::pathIsFile(location.path()).asError();
  return {};
}

template <typename T>
const T* attribute(const foundation::FileAttributes& attributes, std::string_view key) {
  auto found = attributes.find(key);
  return found == attributes.end() ? nullptr : std::get_if<T>(&found->second);
}

double millisecondsSince1970(Date date) { return date.timeIntervalSince1970() * 1000.0; }

std::string lastPathComponent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool isCloudKitAvailable() { return files().ubiquityIdentityToken().has_value(); }

Result ensureBackupDirectoryExists(const std::string& path, const std::string& scope) {
  TRY(requireNotEmpty(path, "Path cannot be empty"));
  URL directory = TRY(directoryLocation(path, scope));
  if (!files().fileExistsAtPath(directory.path())) TRY(createDirectoryAt(directory));
  return Value(true);
}

Result getAllBackupFiles(const std::string& path, const std::string& scope) {
  URL directory = TRY(directoryLocation(path, scope));
  TRY(requireDirectory(directory));
  auto entries = TRY(files().contentsOfDirectoryAtURL(
      directory,
      {foundation::NSURLIsDirectoryKey, foundation::NSURLCreationDateKey,
       foundation::NSURLContentModificationDateKey},
      foundation::DirectoryEnumerationOptions::none));
  ValueList list;
  for (const URL& entry : entries) {
    FileInfo info = TRY(fileInfo(entry));
    if (!info.isFile) continue;
    std::string entryPath = entry.path();
    ValueMap fileEntry;
    fileEntry.emplace("name", lastPathComponent(entryPath));
    fileEntry.emplace("path", std::move(entryPath));
    fileEntry.emplace("createdAt", static_cast<std::int64_t>(info.createdAt));
    fileEntry.emplace("modifiedAt", static_cast<std::int64_t>(info.modifiedAt));
    fileEntry.emplace("size", static_cast<double>(info.size));
    list.emplace_back(std::move(fileEntry));
  }
  return Value(std::move(list));
}

Result deleteBackupFile(const std::string& path, const std::string& scope,
                        const std::string& fileName) {
  TRY(requireNotEmpty(fileName, "Filename cannot be empty"));
  Locations at = TRY(fileLocations(path, scope, fileName));
  if (files().fileExistsAtPath(at.file.path())) {
    FileInfo info = TRY(fileInfo(at.file));
    if (!info.isFile) return CloudStorageError::pathIsDirectory(at.file.path()).asError();
    TRY(deleteItemAt(at.file));
  }
  return Value(true);
}

Result deleteAllBackupFiles(const std::string& path, const std::string& scope) {
  URL directory = TRY(directoryLocation(path, scope));
  TRY(requireDirectory(directory));
  auto entries = TRY(files().contentsOfDirectoryAtURL(
      directory, {foundation::NSURLIsDirectoryKey}, foundation::DirectoryEnumerationOptions::none));
  for (const URL& entry : entries) {
    FileInfo info = TRY(fileInfo(entry));
    if (info.isFile) TRY(deleteItemAt(entry));
  }
  return Value(true);
}

Result writeFile(const std::string& path, const std::string& scope, const std::string& fileName,
                 const std::string& content) {
  TRY(requireNotEmpty(fileName, "Filename cannot be empty"));
  Locations at = TRY(fileLocations(path, scope, fileName));
  TRY(requireDirectory(at.directory));
  if (!files().writeString(content, at.file, /*atomically=*/true)) {
    return CloudStorageError::writeError(at.file.path()).asError();
  }
  return Value(true);
}

Result readFile(const std::string& path, const std::string& scope, const std::string& fileName) {
  TRY(requireNotEmpty(fileName, "Filename cannot be empty"));
  Locations at = TRY(fileLocations(path, scope, fileName));
  FileInfo info = TRY(fileInfo(at.file));
  if (!info.isFile) return CloudStorageError::pathIsDirectory(at.file.path()).asError();
  // Only an iCloud item can wait for a download; any other file (the local documents folder
  // while an account is signed in) is read as it is.
  if (files().ubiquityIdentityToken() && files().isUbiquitousItemAtURL(at.file)) {
    TRY(ensureFileDownloaded(at.file));
  }
  return Value(TRY(readTextFile(at.file)));
}

ErrorOr<FileInfo> fileInfo(const URL& location) {
  std::string path = location.path();
  if (!files().fileExistsAtPath(path)) return CloudStorageError::fileNotFound(path).asError();
  auto attributes = files().attributesOfItemAtPath(path);
  if (!attributes) return CloudStorageError::statError(path).asError();
  const auto* size = attribute<std::uint64_t>(*attributes, foundation::NSFileSize);
  const auto* created = attribute<Date>(*attributes, foundation::NSFileCreationDate);
  const auto* modified = attribute<Date>(*attributes, foundation::NSFileModificationDate);
  const auto* type = attribute<std::string>(*attributes, foundation::NSFileType);
  // An item the platform reports without one of the four is one the module cannot judge.
  if (!size || !created || !modified || !type) {
    return CloudStorageError::statError(path).asError();
  }
  return FileInfo{*size, *type == foundation::NSFileTypeDirectory,
                  *type == foundation::NSFileTypeRegular, millisecondsSince1970(*created),
                  millisecondsSince1970(*modified)};
}

ErrorOr<std::string> readTextFile(const URL& location) {
  std::string path = location.path();
  if (!files().fileExistsAtPath(path)) return CloudStorageError::fileNotFound(path).asError();
  auto text = files().stringWithContentsOfURL(location);
  if (!text) return CloudStorageError::readError(path).asError();
  return std::move(text).value();
}

ErrorOr<void> createDirectoryAt(const URL& location) {
  if (!files().createDirectoryAtURL(location, /*withIntermediateDirectories=*/true)) {
    return CloudStorageError::writeError(location.path()).asError();
  }
  return {};
}

ErrorOr<void> deleteItemAt(const URL& location) {
  if (!files().removeItemAtURL(location)) {
    return CloudStorageError::deleteError(location.path()).asError();
  }
  return {};
}

ErrorOr<void> ensureFileDownloaded(const URL& location) {
  auto notDownloadable = [&] {
    return CloudStorageError::fileNotDownloadable(location.path()).asError();
  };
  if (!files().isUbiquitousItemAtURL(location)) return notDownloadable();
  if (!files().startDownloadingUbiquitousItemAtURL(location)) return notDownloadable();
  Date deadline = Date::now().addingTimeInterval(kDownloadTimeoutSeconds);
  if (Date::now() >= deadline) return notDownloadable();
  for (;;) {
    // The content is there once the status says so; an empty file is as good as any other.
    auto status = files().ubiquitousItemDownloadingStatusOfURL(location);
    if (status && *status &&
        (**status == foundation::UbiquitousItemDownloadingStatus::current ||
         **status == foundation::UbiquitousItemDownloadingStatus::downloaded)) {
      return {};
    }
    foundation::Clock::sleepFor(kDownloadPollSeconds);
    if (Date::now() >= deadline) return notDownloadable();
  }
}

}  // namespace cloud_sync
