#include "modules/cloud-sync/backup_files.h"

#include <variant>
#include <vector>

#include "modules/cloud-sync/cloud_storage_error.h"
#include "modules/cloud-sync/storage_scope.h"
#include "platform/filemanager/file_manager.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/text.h"

namespace cloud_sync {
namespace {

using foundation::Date;
using foundation::FileManager;
using foundation::URL;
using moduleframework::Value;
using moduleframework::ValueList;
using moduleframework::ValueMap;

constexpr double kDownloadTimeoutSeconds = 30.0;
// The largest file readFile reads: 3 bytes of UTF-8 for each of the 64 Mi characters of text a
// script may pass in one call, so every text writeFile was given reads back, while a file that
// would not fit the script's strings is refused at once.
constexpr std::uint64_t kMaxReadBytes = 3ull * 64 * 1024 * 1024;
constexpr double kDownloadPollSeconds = 0.1;

FileManager& files() { return FileManager::defaultManager(); }

FileResult<void> requireNotEmpty(const std::string& argument, const char* message) {
  if (argument.empty()) return CloudStorageError::unknown(message);
  return {};
}

// The cleaned form of a path or file name, as UTF-8 (each lone surrogate becomes U+FFFD). A NUL
// character would cut the name short in the system calls, which would then act on another
// file: such a name is refused.
FileResult<std::string> cleaned(const std::string& argument, const char* what) {
  if (argument.find('\0') != std::string::npos) {
    return CloudStorageError::unknown(std::string(what) + " cannot contain a NUL character");
  }
  return cleanRelativePath(foundation::replacingUnpairedSurrogates(argument));
}

// `url`, which lies in the folder `from`, with the first link on the way to it from there.
Location locationIn(const URL& from, URL url) {
  auto link = firstLinkOnTheWay(from, url);
  return Location{std::move(url), std::move(link)};
}

FileResult<Location> directoryLocation(const std::string& path, const std::string& scope) {
  BaseDirectory base = TRY(baseDirectoryOf(scope, path));
  return locationIn(base.checkedFrom, appendingRelativePath(base.url, TRY(cleaned(path, "Path"))));
}

struct Locations {
  Location directory;
  Location file;
};

FileResult<Locations> fileLocations(const std::string& path, const std::string& scope,
                                    const std::string& fileName) {
  Location directory = TRY(directoryLocation(path, scope));
  URL url = appendingRelativePath(directory.url, TRY(cleaned(fileName, "Filename")));
  // Below a link, the file is reached through it too.
  Location file = directory.link ? Location{std::move(url), directory.link}
                                 : locationIn(directory.url, std::move(url));
  return Locations{std::move(directory), std::move(file)};
}

// The location must be a directory: pathIsFile otherwise.
FileResult<void> requireDirectory(const Location& location) {
  FileInfo info = TRY(fileInfo(location));
  if (!info.isDirectory) return CloudStorageError::pathIsFile(location.path());
  return {};
}

// Each entry of the directory, in the platform's listing order; a listing the platform refuses
// reaches the script in the platform's words.
FileResult<std::vector<Location>> entriesOf(const Location& directory,
                                            const std::vector<std::string_view>& keys) {
  auto urls = files().contentsOfDirectoryAtURL(directory.url, keys,
                                               foundation::DirectoryEnumerationOptions::none);
  if (!urls) return CloudStorageError::unknown(urls.error().localizedDescription());
  std::vector<Location> entries;
  entries.reserve(urls->size());
  for (URL& url : *urls) entries.push_back(locationIn(directory.url, std::move(url)));
  return entries;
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

FileResult<Value> ensureDirectory(const std::string& path, const std::string& scope) {
  TRY(requireNotEmpty(path, "Path cannot be empty"));
  Location directory = TRY(directoryLocation(path, scope));
  // A directory made through a link would be made outside the scope.
  if (directory.link) return CloudStorageError::writeError(directory.path());
  if (!files().fileExistsAtPath(directory.path())) TRY(createDirectoryAt(directory));
  return Value(true);
}

FileResult<Value> listFiles(const std::string& path, const std::string& scope) {
  Location directory = TRY(directoryLocation(path, scope));
  TRY(requireDirectory(directory));
  auto entries =
      TRY(entriesOf(directory, {foundation::NSURLIsDirectoryKey, foundation::NSURLCreationDateKey,
                                foundation::NSURLContentModificationDateKey}));
  ValueList list;
  for (const Location& entry : entries) {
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

FileResult<Value> deleteOne(const std::string& path, const std::string& scope,
                            const std::string& fileName) {
  TRY(requireNotEmpty(fileName, "Filename cannot be empty"));
  Locations at = TRY(fileLocations(path, scope, fileName));
  if (at.file.link || files().fileExistsAtPath(at.file.path())) {
    FileInfo info = TRY(fileInfo(at.file));
    if (!info.isFile) return CloudStorageError::pathIsDirectory(at.file.path());
    TRY(deleteItemAt(at.file));
  }
  return Value(true);
}

FileResult<Value> deleteAll(const std::string& path, const std::string& scope) {
  Location directory = TRY(directoryLocation(path, scope));
  TRY(requireDirectory(directory));
  auto entries = TRY(entriesOf(directory, {foundation::NSURLIsDirectoryKey}));
  for (const Location& entry : entries) {
    FileInfo info = TRY(fileInfo(entry));
    if (info.isFile) TRY(deleteItemAt(entry));
  }
  return Value(true);
}

FileResult<Value> write(const std::string& path, const std::string& scope,
                        const std::string& fileName, const std::string& content) {
  TRY(requireNotEmpty(fileName, "Filename cannot be empty"));
  Locations at = TRY(fileLocations(path, scope, fileName));
  TRY(requireDirectory(at.directory));
  // A link in the file's own place is replaced like any file there; a link on the way to that
  // place would take the file elsewhere.
  if (at.file.link && *at.file.link != at.file.path()) {
    return CloudStorageError::writeError(at.file.path());
  }
  if (!files().writeString(foundation::replacingUnpairedSurrogates(content), at.file.url,
                           /*atomically=*/true)) {
    return CloudStorageError::writeError(at.file.path());
  }
  return Value(true);
}

FileResult<Value> read(const std::string& path, const std::string& scope,
                       const std::string& fileName) {
  TRY(requireNotEmpty(fileName, "Filename cannot be empty"));
  Locations at = TRY(fileLocations(path, scope, fileName));
  FileInfo info = TRY(fileInfo(at.file));
  if (!info.isFile) return CloudStorageError::pathIsDirectory(at.file.path());
  // Only an iCloud item can wait for a download; any other file (the local documents folder
  // while an account is signed in) is read as it is.
  if (files().ubiquityIdentityToken() && files().isUbiquitousItemAtURL(at.file.url)) {
    TRY(ensureFileDownloaded(at.file));
  }
  return Value(TRY(readTextFile(at.file)));
}

// The promise's answer: the value, or the failure's code and message.
ValueOrRejection answer(FileResult<Value> result) {
  if (!result) return result.error().rejection();
  return std::move(result).value();
}

}  // namespace

bool isCloudKitAvailable() { return files().ubiquityIdentityToken().has_value(); }

ValueOrRejection ensureBackupDirectoryExists(const std::string& path, const std::string& scope) {
  return answer(ensureDirectory(path, scope));
}

ValueOrRejection getAllBackupFiles(const std::string& path, const std::string& scope) {
  return answer(listFiles(path, scope));
}

ValueOrRejection deleteBackupFile(const std::string& path, const std::string& scope,
                                  const std::string& fileName) {
  return answer(deleteOne(path, scope, fileName));
}

ValueOrRejection deleteAllBackupFiles(const std::string& path, const std::string& scope) {
  return answer(deleteAll(path, scope));
}

ValueOrRejection writeFile(const std::string& path, const std::string& scope,
                           const std::string& fileName, const std::string& content) {
  return answer(write(path, scope, fileName, content));
}

ValueOrRejection readFile(const std::string& path, const std::string& scope,
                          const std::string& fileName) {
  return answer(read(path, scope, fileName));
}

FileResult<FileInfo> fileInfo(const Location& location) {
  std::string path = location.path();
  // Reached through a link, the location is that link: its own attributes, never what it
  // points to, and neither a directory nor a file.
  if (!location.link && !files().fileExistsAtPath(path)) {
    return CloudStorageError::fileNotFound(path);
  }
  auto attributes = files().attributesOfItemAtPath(location.link ? *location.link : path);
  if (!attributes) return CloudStorageError::statError(path);
  const auto* size = attribute<std::uint64_t>(*attributes, foundation::NSFileSize);
  const auto* created = attribute<Date>(*attributes, foundation::NSFileCreationDate);
  const auto* modified = attribute<Date>(*attributes, foundation::NSFileModificationDate);
  const auto* type = attribute<std::string>(*attributes, foundation::NSFileType);
  // An item the platform reports without one of the four is one the module cannot judge.
  if (!size || !created || !modified || !type) return CloudStorageError::statError(path);
  bool own = !location.link;
  return FileInfo{*size, own && *type == foundation::NSFileTypeDirectory,
                  own && *type == foundation::NSFileTypeRegular, millisecondsSince1970(*created),
                  millisecondsSince1970(*modified)};
}

FileResult<std::string> readTextFile(const Location& location) {
  std::string path = location.path();
  if (location.link) return CloudStorageError::readError(path);  // never read through a link
  if (!files().fileExistsAtPath(path)) return CloudStorageError::fileNotFound(path);
  auto text = files().stringWithContentsOfURL(location.url, kMaxReadBytes);
  if (!text) return CloudStorageError::readError(path);
  return std::move(text).value();
}

FileResult<void> createDirectoryAt(const Location& location) {
  if (location.link ||
      !files().createDirectoryAtURL(location.url, /*withIntermediateDirectories=*/true)) {
    return CloudStorageError::writeError(location.path());
  }
  return {};
}

FileResult<void> deleteItemAt(const Location& location) {
  // A link in the location's own place is removed itself; one on the way is not gone through.
  bool throughLink = location.link && *location.link != location.path();
  // Only what is not a folder is removed: a file checked before and replaced by a folder since
  // stays, with everything in it.
  if (throughLink || !files().removeFileAtURL(location.url)) {
    return CloudStorageError::deleteError(location.path());
  }
  return {};
}

FileResult<void> ensureFileDownloaded(const Location& location) {
  auto notDownloadable = [&] { return CloudStorageError::fileNotDownloadable(location.path()); };
  if (location.link || !files().isUbiquitousItemAtURL(location.url)) return notDownloadable();
  if (!files().startDownloadingUbiquitousItemAtURL(location.url)) return notDownloadable();
  foundation::Uptime deadline = foundation::Clock::uptime().addingSeconds(kDownloadTimeoutSeconds);
  if (foundation::Clock::uptime() >= deadline) return notDownloadable();
  for (;;) {
    // The content is there once the status says so; an empty file is as good as any other.
    auto status = files().ubiquitousItemDownloadingStatusOfURL(location.url);
    if (status && *status &&
        (**status == foundation::UbiquitousItemDownloadingStatus::current ||
         **status == foundation::UbiquitousItemDownloadingStatus::downloaded)) {
      return {};
    }
    foundation::Clock::sleepFor(kDownloadPollSeconds);
    if (foundation::Clock::uptime() >= deadline) return notDownloadable();
  }
}

}  // namespace cloud_sync
