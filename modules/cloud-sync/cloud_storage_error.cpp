/*
 * Maps each CloudStorageError case to the code and message the script sees, using one table row
 * per case. The message joins the row's prefix, the payload and the row's suffix.
 */
#include "modules/cloud-sync/cloud_storage_error.h"

namespace cloud_sync {
namespace {

struct Row {
  const char* code;
  const char* prefix;  // the message is the prefix, the payload, then the suffix
  const char* suffix;
};

// By case, in the order of CloudStorageError::Case (from 1).
constexpr Row kRows[] = {
    {"ERR_INVALID_SCOPE", "Invalid scope ", " provided"},
    {"ERR_FILE_NOT_FOUND", "File not found at path ", ""},
    {"ERR_PATH_IS_DIRECTORY", "Path is a directory at path ", ""},
    {"ERR_PATH_IS_FILE", "Path is a file at path ", ""},
    {"ERR_DIRECTORY_NOT_FOUND", "Directory not found at path ", ""},
    {"ERR_DIRECTORY_NOT_EMPTY", "Directory not empty at path ", ""},
    {"ERR_FILE_EXISTS", "File already exists at path ", ""},
    {"ERR_WRITE_ERROR", "Write error for path ", ""},
    {"ERR_READ_ERROR", "Read error for path ", ""},
    {"ERR_DELETE_ERROR", "Delete error for path ", ""},
    {"ERR_STAT_ERROR", "Stat error for path ", ""},
    {"ERR_UNKNOWN", "", ""},
    {"ERR_FILE_NOT_DOWNLOADABLE", "File not downloadable at path ", ""},
    {"ERR_AUTHENTICATION_FAILED", "Authentication failed", ""},
};

// Case numbering starts at 1, so kind must lie between 1 and 14, and the rows must follow Case's
// order exactly.
const Row& rowOf(int kind) { return kRows[kind - 1]; }

}  // namespace

std::string CloudStorageError::errorCode() const { return rowOf(static_cast<int>(case_)).code; }

std::string CloudStorageError::errorMessage() const {
  const Row& row = rowOf(static_cast<int>(case_));
  // For invalidScope("App_Data") this gives "Invalid scope " + "App_Data" + " provided". The
  // unknown row has an empty prefix and suffix, so its message is the payload unchanged.
  // authenticationFailed has an empty payload, so its message is the prefix alone.
  return row.prefix + payload_ + row.suffix;
}

}  // namespace cloud_sync
