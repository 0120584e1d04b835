// CloudStorageError: the failure of a backup-file function of VxCloudSync, one case with at most
// one text payload, and the code and message with which it rejects the script's promise.
//
// A value travels through ErrorOr and TRY as a foundation::Error of its own domain (asError),
// so a body passes platform errors and its own failures up the same way; rejectionFor turns
// either into the promise's code and message. Plain values; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/error_or.h"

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

  foundation::Error asError() const;

 private:
  CloudStorageError(Case c, std::string payload) : case_(c), payload_(std::move(payload)) {}
  Case case_;
  std::string payload_;
};

// The code and message with which a failed file function rejects its promise: those of a
// CloudStorageError, else "ERR_UNKNOWN" with the platform error's localized description.
struct Rejection {
  std::string code;
  std::string message;
};
Rejection rejectionFor(const foundation::Error& error);

}  // namespace cloud_sync
