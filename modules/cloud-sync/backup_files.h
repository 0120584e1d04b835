// The backup-file functions of VxCloudSync: the test for an iCloud identity and the six
// functions that keep backup text files in a directory of one of the two scopes, with the file
// operations they share. Each answers the value its promise resolves with, or the failure that
// rejects it (a CloudStorageError, or a platform error passed on unchanged).
//
// They run on the framework's shared serial queue (isCloudKitAvailable on the script thread),
// use the default file manager without locking and keep no state between calls.
#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/error_or.h"
#include "platform/foundation/url.h"
#include "platform/moduleframework/value.h"

namespace cloud_sync {

// What fileInfo reports about one location; times in milliseconds since 1970.
struct FileInfo {
  std::uint64_t size = 0;
  bool isDirectory = false;
  bool isFile = false;  // a regular file; a symbolic link or a special file is neither
  double createdAt = 0;
  double modifiedAt = 0;
};

bool isCloudKitAvailable();

using Result = foundation::ErrorOr<moduleframework::Value>;
Result ensureBackupDirectoryExists(const std::string& path, const std::string& scope);
Result getAllBackupFiles(const std::string& path, const std::string& scope);
Result deleteBackupFile(const std::string& path, const std::string& scope,
                        const std::string& fileName);
Result deleteAllBackupFiles(const std::string& path, const std::string& scope);
Result writeFile(const std::string& path, const std::string& scope, const std::string& fileName,
                 const std::string& content);
Result readFile(const std::string& path, const std::string& scope, const std::string& fileName);

// Shared file operations; every failure carries the location's absolute path.
foundation::ErrorOr<FileInfo> fileInfo(const foundation::URL& location);
foundation::ErrorOr<std::string> readTextFile(const foundation::URL& location);
foundation::ErrorOr<void> createDirectoryAt(const foundation::URL& location);
foundation::ErrorOr<void> deleteItemAt(const foundation::URL& location);
// Waits, polling every 0.1 s for up to 30 s, until the iCloud item's content is on the device.
foundation::ErrorOr<void> ensureFileDownloaded(const foundation::URL& location);

}  // namespace cloud_sync
