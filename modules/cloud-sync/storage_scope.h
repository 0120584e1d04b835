// Where the backup-file functions of VxCloudSync work: the base directory of each of the two
// scopes ("app_data": the app's iCloud container; "documents": its Documents folder, or the
// app's local documents folder when there is no container), the cleaning of the relative path
// and file name the script passes, and the locations built from them. Free functions; they use
// the default file manager, which is thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "modules/cloud-sync/cloud_storage_error.h"
#include "platform/foundation/error_or.h"
#include "platform/foundation/url.h"

namespace cloud_sync {

// The identifier of the app's iCloud container (a build setting): one value for the file
// container of both scopes and for the cloud database.
std::string_view iCloudContainerIdentifier();

// The base directory of a scope, and the folder the check for links starts from: the one that
// holds what the system provides, the folder above the folder of the iCloud containers
// ("app_data" and the container's Documents) or the device folder (the local documents folder).
// So the container or the local documents folder, the folder of the containers, and what lies
// between it and the base, are checked for links as every location below the base is: a base
// that is a link, or is reached through one, counts as that link.
struct BaseDirectory {
  foundation::URL url;
  foundation::URL checkedFrom;
};

// The base directory of `scope`. A scope other than the two fails with invalidScope (carrying
// the scope as passed); a scope without a base directory with directoryNotFound, carrying
// `pathArgument` as the script passed it.
foundation::ErrorOr<BaseDirectory, CloudStorageError> baseDirectoryOf(
    const std::string& scope, const std::string& pathArgument);

// Cleans one relative path text, in four steps: drops a leading run of slashes, every "..",
// turns each "//" into "/" (one pass), then drops every "../" and every "./" until none is left.
std::string cleanRelativePath(std::string_view path);

// `base` with the cleaned relative path appended: each non-empty component adds one level, so
// the empty text names `base` itself and slashes at the ends add nothing.
foundation::URL appendingRelativePath(const foundation::URL& base, std::string_view cleaned);

// The path of the first item on the way from the folder `from` down to `location` (which lies
// in it; `from` itself is not looked at, `location` is) that is a symbolic link; none when no
// step is one. Reaching the location would follow that link, out of the folder perhaps, so the
// module treats the location as that link. Links are never followed here; the walk stops at the
// first step that does not exist.
std::optional<std::string> firstLinkOnTheWay(const foundation::URL& from,
                                             const foundation::URL& location);

}  // namespace cloud_sync
