// The backup-file functions of VxCloudSync: the test for an iCloud identity and the six
// functions that keep backup text files in a directory of one of the two scopes, with the file
// operations they share. Each answers the value its promise resolves with, or the rejection
// (a CloudStorageError's code and message).
//
// No function acts on anything outside its scope's base directory: a location with a symbolic
// link on the way to it (itself included) counts as that link, which no function follows. The
// script's text becomes UTF-8 by the one rule of the modules: each lone surrogate becomes U+FFFD.
//
// They run on the framework's shared serial queue (isCloudKitAvailable on the script thread),
// use the default file manager without locking and keep no state between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "modules/cloud-sync/cloud_storage_error.h"
#include "platform/foundation/error_or.h"
#include "platform/foundation/url.h"
#include "platform/moduleframework/module.h"

namespace cloud_sync {

// What fileInfo reports about one location; times in milliseconds since 1970.
struct FileInfo {
  std::uint64_t size = 0;
  bool isDirectory = false;
  bool isFile = false;  // a regular file; a symbolic link or a special file is neither
  double createdAt = 0;
  double modifiedAt = 0;
};

// A location a function works on, with the first symbolic link on the way to it from the
// folder that holds what the system provides (BaseDirectory::checkedFrom; see
// firstLinkOnTheWay), the base itself included; with one, the location counts as that link.
struct Location {
  foundation::URL url;
  std::optional<std::string> link;
  std::string path() const { return url.path(); }
};

bool isCloudKitAvailable();

using moduleframework::ValueOrRejection;
ValueOrRejection ensureBackupDirectoryExists(const std::string& path, const std::string& scope);
ValueOrRejection getAllBackupFiles(const std::string& path, const std::string& scope);
ValueOrRejection deleteBackupFile(const std::string& path, const std::string& scope,
                                  const std::string& fileName);
ValueOrRejection deleteAllBackupFiles(const std::string& path, const std::string& scope);
ValueOrRejection writeFile(const std::string& path, const std::string& scope,
                           const std::string& fileName, const std::string& content);
ValueOrRejection readFile(const std::string& path, const std::string& scope,
                          const std::string& fileName);

// Shared file operations; every failure carries the location's absolute path.
template <typename T>
using FileResult = foundation::ErrorOr<T, CloudStorageError>;
FileResult<FileInfo> fileInfo(const Location& location);
FileResult<std::string> readTextFile(const Location& location);
FileResult<void> createDirectoryAt(const Location& location);
FileResult<void> deleteItemAt(const Location& location);
// Waits, polling every 0.1 s for up to 30 s, until the iCloud item's content is on the device.
FileResult<void> ensureFileDownloaded(const Location& location);

}  // namespace cloud_sync
