// Durable replacement of a whole file: what a caller is told was written survives a kill and a
// power loss, and a reader sees the old content or the new one, never part of either. Used by
// every layer that replaces a file whole (the device's settings, backup files). Thread-safe: it
// keeps no state of its own.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/error_or.h"

namespace foundation {

// The name of a new temporary file for `name`: "." + at most the first 200 bytes of `name`
// (cut at a character boundary) + ".XXXXXX", where each X becomes a random letter or digit. It
// stays within the 255-byte limit of a file name whatever the length of `name`.
std::string temporaryNamePatternFor(std::string_view name);

// True when `candidate` is a name replaceFileDurably makes for a temporary file of `name`: the
// pattern with its six X's each a letter or digit. A writer that holds a lock on `name` across
// processes uses it to remove what a writer killed midway left behind.
bool isTemporaryNameFor(std::string_view name, std::string_view candidate);

// Replaces the file at `target` with `content`: the content goes into a new temporary file of
// its own (named by temporaryNamePatternFor, made with O_EXCL, another random name tried when
// one exists) in `temporaryFolder`, or beside the target when that is empty; the file is
// synced, renamed over the target, and the target's folder (and the temporary's, when another)
// synced. The new file gets mode 0666 less the umask; the umask is never changed, as it belongs
// to the whole process. On failure the temporary file is removed and the error is the system's
// error number (errno): EXDEV when the two folders lie on different file systems, EISDIR when
// the target is a folder. A process killed midway leaves its temporary file.
ErrorOr<void, int> replaceFileDurably(const std::string& target, std::string_view content,
                                      const std::string& temporaryFolder = {});

// Writes all of `content` to the open file `fd`, again after an interrupted write; answers the
// error number of a write that failed.
ErrorOr<void, int> writeAll(int fd, std::string_view content);

// Syncs the folder at `path` (after a rename or a new file in it); answers the error number.
ErrorOr<void, int> syncFolder(const std::string& path);

}  // namespace foundation
