// CloudStorageError: the failure of a backup-file function of VxCloudSync, one case with at most
// one text payload, and the code and message with which it rejects the script's promise.
//
// The file operations fail with it (ErrorOr<T, CloudStorageError>, passed up with TRY); a
// platform error that reaches the script as it is becomes `unknown` with its localized
// description. rejection() is what the promise is rejected with. Plain values; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "platform/moduleframework/module.h"

namespace cloud_sync {

class CloudStorageError {
 public:
  enum class Case {
    invalidScope = 1,
    fileNotFound,
    pathIsDirectory,
    pathIsFile,
    directoryNotFound,
    directoryNotEmpty,
    fileAlreadyExists,
    writeError,
    readError,
    deleteError,
    statError,
    unknown,
    fileNotDownloadable,
    authenticationFailed,
  };

  static CloudStorageError invalidScope(std::string scope) { return {Case::invalidScope, scope}; }
  static CloudStorageError fileNotFound(std::string path) { return {Case::fileNotFound, path}; }
  static CloudStorageError pathIsDirectory(std::string path) {
    return {Case::pathIsDirectory, path};
  }
  static CloudStorageError pathIsFile(std::string path) { return {Case::pathIsFile, path}; }
  static CloudStorageError directoryNotFound(std::string path) {
    return {Case::directoryNotFound, path};
  }
  static CloudStorageError directoryNotEmpty(std::string path) {
    return {Case::directoryNotEmpty, path};
  }
  static CloudStorageError fileAlreadyExists(std::string path) {
    return {Case::fileAlreadyExists, path};
  }
  static CloudStorageError writeError(std::string path) { return {Case::writeError, path}; }
  static CloudStorageError readError(std::string path) { return {Case::readError, path}; }
  static CloudStorageError deleteError(std::string path) { return {Case::deleteError, path}; }
  static CloudStorageError statError(std::string path) { return {Case::statError, path}; }
  static CloudStorageError unknown(std::string message) { return {Case::unknown, message}; }
  static CloudStorageError fileNotDownloadable(std::string path) {
    return {Case::fileNotDownloadable, path};
  }
  static CloudStorageError authenticationFailed() { return {Case::authenticationFailed, {}}; }

  Case kind() const { return case_; }
  const std::string& payload() const { return payload_; }
  std::string errorCode() const;
  std::string errorMessage() const;

  // The code and message the script sees.
  moduleframework::Rejection rejection() const { return {errorCode(), errorMessage()}; }

 private:
  CloudStorageError(Case c, std::string payload) : case_(c), payload_(std::move(payload)) {}
  Case case_;
  std::string payload_;
};

}  // namespace cloud_sync
