// Durable replacement of a whole file: what a caller is told was written survives a kill and a
// power loss, and a reader sees the old content or the new one, never part of either. Used by
// every layer that replaces a file whole (the device's settings, backup files). Thread-safe: it
// keeps no state of its own.
//
// A writer holds an exclusive flock on its temporary file from the moment the file is made until
// it is renamed over the target or removed, and makes it under a shared flock on the folder the
// temporary lies in. A cleaner holds that folder's flock exclusively and removes only the
// temporaries whose flock it gets: those of writers killed midway, never one a live writer (of
// this process or another) is still writing.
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
// pattern with its six X's each a letter or digit. An empty `name` stands for any name: then
// `candidate` is "." + something + "." + six letters or digits.
bool isTemporaryNameFor(std::string_view name, std::string_view candidate);

// Replaces the file `name` in the open folder `folder` with `content`: the content goes into a
// new temporary file of its own (named by temporaryNamePatternFor, made with O_EXCL, another
// random name tried when one exists) in the open folder `temporaryFolder`, or beside the target
// when that is -1; the file is synced, renamed over the target, and the target's folder (and the
// temporary's, when another) synced. Before that, the temporaries that killed writers left in
// the temporary's folder are removed: every one in a folder of
// temporaries of its own, those of `name` beside the target. Both folders are used through their
// descriptors only (opened for reading, so they can be locked and synced), so no path is
// resolved again. The new file gets mode 0666 less the umask; the umask is never changed, as it
// belongs to the whole process. On failure the temporary file is removed and the error is the
// system's error number (errno): EXDEV when the two folders lie on different file systems,
// EISDIR when the target is a folder.
ErrorOr<void, int> replaceFileDurablyAt(int folder, const std::string& name,
                                        std::string_view content, int temporaryFolder = -1);

// The same for the file at the path `target`, with the temporary in the folder at the path
// `temporaryFolder`, or beside the target when that is empty. The paths are opened once.
ErrorOr<void, int> replaceFileDurably(const std::string& target, std::string_view content,
                                      const std::string& temporaryFolder = {});

// Writes all of `content` to the open file `fd`, again after an interrupted write; answers the
// error number of a write that failed.
ErrorOr<void, int> writeAll(int fd, std::string_view content);

}  // namespace foundation
