// FileManager: the platform's default file manager on the real file system, with the device's
// iCloud: the signed-in account's identity token, the app's ubiquity container, the local
// documents folder, and iCloud items that the device has not downloaded yet.
//
// It belongs to Foundation on the platform; it lives above the simulated device because the
// device's settings ("iCloudAccount", "iCloudContainer", "iCloudDownloadSeconds", "network")
// decide what exists. The one object is thread-safe; settings are read on each call. Failures
// are errors of the Cocoa domain with the platform's localized descriptions.
//
// It reaches only what lies in the device folder, the app's sandbox: a path outside it fails as
// an item the app may not access. Another process may change the folder at any time, so every
// call reaches its location from a descriptor of the device folder, one component at a time and
// through no symbolic link (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, else openat with
// O_NOFOLLOW for each step), and then checks and acts on the descriptors it opened, never on the
// path again. A link on the way to a location fails the call (ELOOP in the error's debug text);
// a link at the location itself is that item, never what it points to. Files are opened without
// blocking, so a FIFO or a device in a file's place answers at once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/foundation/cocoa_error.h"
#include "platform/foundation/date.h"
#include "platform/foundation/error_or.h"
#include "platform/foundation/url.h"

namespace foundation {

// Keys and values of what attributesOfItemAtPath reports.
inline constexpr std::string_view NSFileSize = "NSFileSize";                          // uint64_t
inline constexpr std::string_view NSFileCreationDate = "NSFileCreationDate";          // Date
inline constexpr std::string_view NSFileModificationDate = "NSFileModificationDate";  // Date
inline constexpr std::string_view NSFileType = "NSFileType";                          // string
inline constexpr std::string_view NSFileTypeRegular = "NSFileTypeRegular";
inline constexpr std::string_view NSFileTypeDirectory = "NSFileTypeDirectory";
inline constexpr std::string_view NSFileTypeSymbolicLink = "NSFileTypeSymbolicLink";
inline constexpr std::string_view NSFileTypeUnknown = "NSFileTypeUnknown";

using FileAttributeValue = std::variant<std::uint64_t, Date, std::string>;
using FileAttributes = std::map<std::string, FileAttributeValue, std::less<>>;

// Resource keys a directory listing may be asked to fetch with its entries.
inline constexpr std::string_view NSURLIsDirectoryKey = "NSURLIsDirectoryKey";
inline constexpr std::string_view NSURLCreationDateKey = "NSURLCreationDateKey";
inline constexpr std::string_view NSURLContentModificationDateKey =
    "NSURLContentModificationDateKey";

enum class SearchPathDirectory { documentDirectory };
enum class SearchPathDomainMask { userDomainMask };
enum class DirectoryEnumerationOptions { none, skipsHiddenFiles };

// NSURLUbiquitousItemDownloadingStatusKey: current (the newest version is on the device),
// downloaded (a version is on the device), notDownloaded (only in the cloud).
enum class UbiquitousItemDownloadingStatus { current, downloaded, notDownloaded };

class FileManager {
 public:
  static FileManager& defaultManager();

  // An opaque token of the signed-in iCloud account ("iCloudAccount", default true); none
  // without an account.
  std::optional<std::string> ubiquityIdentityToken() const;
  // The app's ubiquity container: the device folder's icloud/<identifier>/, created when first
  // asked for. None without an account or when "iCloudContainer" is false.
  std::optional<URL> URLForUbiquityContainerIdentifier(std::string_view identifier) const;
  // For the documents directory in the user domain: the device folder's Documents/.
  std::vector<URL> URLsForDirectory(SearchPathDirectory directory,
                                    SearchPathDomainMask domains) const;

  // True when an item exists at the path, reached through no link; a link there counts as the
  // item it is.
  bool fileExistsAtPath(std::string_view path) const;
  // Size, creation date (birth time where the file system keeps one, else the modification
  // time), modification date and type of the item itself (a symbolic link is not followed).
  ErrorOr<FileAttributes> attributesOfItemAtPath(std::string_view path) const;
  // The directory's immediate entries, ordered by name (byte order). `keys` name resource
  // values to fetch with the entries; they are accepted and left for the caller to read.
  ErrorOr<std::vector<URL>> contentsOfDirectoryAtURL(const URL& url,
                                                     const std::vector<std::string_view>& keys,
                                                     DirectoryEnumerationOptions options) const;
  ErrorOr<void> createDirectoryAtURL(const URL& url, bool withIntermediateDirectories) const;
  // Removes the item, a directory with everything in it (removed through descriptors of the
  // folders, at most 256 levels deep, never through a link).
  ErrorOr<void> removeItemAtURL(const URL& url) const;
  // Removes the item only when it is not a directory: a directory there fails and stays whole,
  // so a file that was checked and then replaced by a folder never takes the folder with it.
  ErrorOr<void> removeFileAtURL(const URL& url) const;

  // Writes `text` as UTF-8. Atomically: through a temporary file that then replaces the target,
  // so a reader (or a process that dies meanwhile) sees the old or the new content, never part.
  ErrorOr<void> writeString(std::string_view text, const URL& url, bool atomically) const;
  // The file's content as UTF-8 text; bytes that are not valid UTF-8 fail, and so does anything
  // but a regular file. A file larger than `maxBytes` fails at once (its size is read from the
  // open file, and a file that grows while it is read fails too), before its content is read.
  ErrorOr<std::string> stringWithContentsOfURL(const URL& url,
                                               std::uint64_t maxBytes = UINT64_MAX) const;

  // True for an existing item inside an available ubiquity container.
  bool isUbiquitousItemAtURL(const URL& url) const;
  // Asks the device's iCloud to bring the item's content: it arrives "iCloudDownloadSeconds"
  // (default 1) after the request, by the platform clock, and never while "network" is false.
  ErrorOr<void> startDownloadingUbiquitousItemAtURL(const URL& url) const;
  // The item's download status; none for an item that is not an iCloud item.
  ErrorOr<std::optional<UbiquitousItemDownloadingStatus>> ubiquitousItemDownloadingStatusOfURL(
      const URL& url) const;

  // Puts the iCloud item at `url` in the cloud only: it exists with size 0 and the status
  // notDownloaded until a download brings `content`.
  ErrorOr<void> placeNotDownloadedItemForTesting(const URL& url, std::string_view content) const;
  // Listing, reading and writing at exactly `path` fail as for a folder or file the app may not
  // access (tests run as root, where permissions do not hold). Empty: nothing is refused.
  void denyAccessForTesting(std::string path) const;
  // Resolves every path one component at a time with openat, as on a kernel without openat2.
  void resolveStepByStepForTesting(bool stepByStep) const;

 private:
  FileManager() = default;
};

}  // namespace foundation
