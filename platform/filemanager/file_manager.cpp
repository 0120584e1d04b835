#include "platform/filemanager/file_manager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/device/device.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/diagnostics.h"
#include "platform/foundation/durable_file.h"
#include "platform/foundation/text.h"

namespace foundation {
namespace {

namespace fs = std::filesystem;

// What the process keeps about the device's iCloud between calls: when each download that is
// under way brings its content, and the path tests refuse access to.
struct State {
  std::mutex mutex;
  std::map<std::string, Date, std::less<>> downloadsDueAt;
  std::string deniedPath;
};

State& state() {
  static State* s = new State;  // Never destroyed: used from every thread until exit.
  return *s;
}

bool hasNul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

std::string lastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string parentOf(std::string_view path) {
  return fs::path(std::string(path)).lexically_normal().parent_path().string();
}

Error cocoaError(CocoaError code, std::string description, std::string_view path,
                 int posixError = 0) {
  std::string debug = description + " (" + std::string(path) + ")";
  if (posixError) debug += ": " + std::string(std::strerror(posixError));
  return Error(kCocoaErrorDomain, code, std::move(description), std::move(debug));
}

std::string inQuotes(std::string_view name) { return "\u201C" + std::string(name) + "\u201D"; }

Error invalidName(std::string_view path, bool writing) {
  return cocoaError(
      writing ? CocoaError::fileWriteInvalidFileName : CocoaError::fileReadInvalidFileName,
      "The file name is invalid.", path);
}

Error readError(std::string_view path, int posixError) {
  std::string file = inQuotes(lastComponent(path));
  switch (posixError) {
    case ENOENT:
    case ENOTDIR:
      return cocoaError(
          CocoaError::fileReadNoSuchFile,
          "The file " + file + " couldn\u2019t be opened because there is no such file.", path,
          posixError);
    case EACCES:
    case EPERM:
      return cocoaError(CocoaError::fileReadNoPermission,
                        "The file " + file +
                            " couldn\u2019t be opened because you don\u2019t have permission to "
                            "view it.",
                        path, posixError);
    default:
      return cocoaError(CocoaError::fileReadUnknown,
                        "The file " + file + " couldn\u2019t be opened.", path, posixError);
  }
}

Error writeError(std::string_view path, int posixError) {
  std::string file = inQuotes(lastComponent(path));
  std::string folder = inQuotes(lastComponent(parentOf(path)));
  switch (posixError) {
    case ENOENT:
    case ENOTDIR:
      return cocoaError(CocoaError::fileNoSuchFile, "The folder " + folder + " doesn\u2019t exist.",
                        path, posixError);
    case EACCES:
    case EPERM:
    case EROFS:
      return cocoaError(CocoaError::fileWriteNoPermission,
                        "You don\u2019t have permission to save the file " + file +
                            " in the folder " + folder + ".",
                        path, posixError);
    case ENOSPC:
    case EDQUOT:
      return cocoaError(
          CocoaError::fileWriteOutOfSpace,
          "The file " + file + " couldn\u2019t be saved because there isn\u2019t enough space.",
          path, posixError);
    case EEXIST:
      return cocoaError(CocoaError::fileWriteFileExists,
                        "The file " + file +
                            " couldn\u2019t be saved because a file with the same name already "
                            "exists.",
                        path, posixError);
    default:
      return cocoaError(
          CocoaError::fileWriteUnknown,
          "The file " + file + " couldn\u2019t be saved in the folder " + folder + ".", path,
          posixError);
  }
}

Error removeError(std::string_view path, int posixError) {
  std::string item = inQuotes(lastComponent(path));
  switch (posixError) {
    case ENOENT:
      return cocoaError(CocoaError::fileNoSuchFile,
                        item + " couldn\u2019t be removed because it doesn\u2019t exist.", path,
                        posixError);
    case EACCES:
    case EPERM:
    case EROFS:
      return cocoaError(CocoaError::fileWriteNoPermission,
                        item +
                            " couldn\u2019t be removed because you don\u2019t have permission to "
                            "access it.",
                        path, posixError);
    default:
      return cocoaError(CocoaError::fileWriteUnknown, item + " couldn\u2019t be removed.", path,
                        posixError);
  }
}

bool isDenied(std::string_view path) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return !s.deniedPath.empty() && fs::path(std::string(path)).lexically_normal() ==
                                      fs::path(s.deniedPath).lexically_normal();
}

device::Device& theDevice() { return device::Device::current(); }

bool setting(std::string_view key, bool fallback) {
  auto value = theDevice().boolSetting(key, fallback);
  if (!value) {
    // Nothing is guessed: a broken switch ("iCloudAccount", "iCloudContainer", "network") is off.
    device::Device::reportBrokenSetting("FileManager", value.error());
    return false;
  }
  return *value;
}

fs::path deviceFolder() { return fs::absolute(theDevice().directory()).lexically_normal(); }
fs::path cloudRoot() { return deviceFolder() / "icloud"; }
// Where the device's iCloud keeps the content of items it has not downloaded yet.
fs::path pendingRoot() { return deviceFolder() / "icloud-pending"; }

bool containersAvailable() {
  return setting("iCloudAccount", true) && setting("iCloudContainer", true);
}

// The path of `path` inside the iCloud folder (<identifier>/...), or none for a path outside
// every container.
std::optional<fs::path> pathInCloud(std::string_view path) {
  fs::path normal = fs::path(std::string(path)).lexically_normal();
  fs::path relative = normal.lexically_relative(cloudRoot());
  if (relative.empty() || *relative.begin() == ".." || *relative.begin() == ".") {
    return std::nullopt;
  }
  return relative;
}

std::optional<fs::path> pendingContentOf(std::string_view path) {
  auto inCloud = pathInCloud(path);
  if (!inCloud) return std::nullopt;
  fs::path pending = pendingRoot() / *inCloud;
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(pending, error))) return std::nullopt;
  return pending;
}

std::string key(std::string_view path) {
  return fs::path(std::string(path)).lexically_normal().string();
}

// Brings the content of a not-downloaded item when its download is due.
void settleDownload(std::string_view path) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (s.downloadsDueAt.empty()) return;  // the common case: no download under way
  auto due = s.downloadsDueAt.find(key(path));
  if (due == s.downloadsDueAt.end() || Clock::now() < due->second) return;
  auto pending = pendingContentOf(path);
  if (!pending) {
    s.downloadsDueAt.erase(due);
    return;
  }
  if (!setting("network", true)) return;
  std::error_code error;
  fs::rename(*pending, std::string(path), error);
  if (error) {
    foundation::reportDiagnostic(
        "FileManager", "the download of " + std::string(path) + " failed: " + error.message());
    return;
  }
  s.downloadsDueAt.erase(due);
}

// The item at `path` now holds local content: what the cloud held for it is gone.
void forgetPendingContent(std::string_view path) {
  auto pending = pendingContentOf(path);
  if (!pending) return;
  std::error_code error;
  fs::remove(*pending, error);
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.downloadsDueAt.erase(key(path));
}

Date dateOf(const struct statx_timestamp& t) {
  return Date::fromTimeIntervalSince1970(static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9);
}

std::string_view typeOf(unsigned mode) {
  if (S_ISREG(mode)) return NSFileTypeRegular;
  if (S_ISDIR(mode)) return NSFileTypeDirectory;
  if (S_ISLNK(mode)) return NSFileTypeSymbolicLink;
  return NSFileTypeUnknown;
}

// The error of the last system call on `path`, in the reading or the writing manner.
Error lastError(std::string_view path, bool writing) {
  int e = errno;
  return writing ? writeError(path, e) : readError(path, e);
}

}  // namespace

FileManager& FileManager::defaultManager() {
  static FileManager* manager = new FileManager;
  return *manager;
}

std::optional<std::string> FileManager::ubiquityIdentityToken() const {
  if (!setting("iCloudAccount", true)) return std::nullopt;
  return "icloud-account:" + deviceFolder().string();
}

std::optional<URL> FileManager::URLForUbiquityContainerIdentifier(
    std::string_view identifier) const {
  if (!containersAvailable() || identifier.empty() || hasNul(identifier) ||
      identifier.find('/') != std::string_view::npos || identifier == "." || identifier == "..") {
    return std::nullopt;
  }
  fs::path container = cloudRoot() / std::string(identifier);
  std::error_code error;
  fs::create_directories(container, error);
  if (error) {
    foundation::reportDiagnostic("FileManager", "cannot create the iCloud container " +
                                                    container.string() + ": " + error.message());
    return std::nullopt;
  }
  return URL::fileURLWithPath(container.string());
}

std::vector<URL> FileManager::URLsForDirectory(SearchPathDirectory, SearchPathDomainMask) const {
  fs::path documents = deviceFolder() / "Documents";
  std::error_code error;
  fs::create_directories(documents, error);
  if (error) {
    foundation::reportDiagnostic("FileManager",
                                 "cannot create " + documents.string() + ": " + error.message());
  }
  return {URL::fileURLWithPath(documents.string())};
}

bool FileManager::fileExistsAtPath(std::string_view path) const {
  if (path.empty() || hasNul(path)) return false;
  settleDownload(path);
  struct stat info;
  return ::stat(std::string(path).c_str(), &info) == 0;
}

ErrorOr<FileAttributes> FileManager::attributesOfItemAtPath(std::string_view path) const {
  if (hasNul(path)) return invalidName(path, false);
  settleDownload(path);
  struct statx info;
  if (::statx(AT_FDCWD, std::string(path).c_str(), AT_SYMLINK_NOFOLLOW,
              STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &info) != 0) {
    return lastError(path, false);
  }
  bool hasBirthTime = (info.stx_mask & STATX_BTIME) != 0;
  return FileAttributes{
      {std::string(NSFileSize), static_cast<std::uint64_t>(info.stx_size)},
      {std::string(NSFileCreationDate), dateOf(hasBirthTime ? info.stx_btime : info.stx_mtime)},
      {std::string(NSFileModificationDate), dateOf(info.stx_mtime)},
      {std::string(NSFileType), std::string(typeOf(info.stx_mode))},
  };
}

ErrorOr<std::vector<URL>> FileManager::contentsOfDirectoryAtURL(
    const URL& url, const std::vector<std::string_view>&,
    DirectoryEnumerationOptions options) const {
  std::string path = url.path();
  if (hasNul(path)) return invalidName(path, false);
  if (isDenied(path)) return readError(path, EACCES);
  DIR* directory = ::opendir(path.c_str());
  if (!directory) {
    int e = errno;
    if (e == ENOENT) {
      return cocoaError(CocoaError::fileReadNoSuchFile,
                        "The folder " + inQuotes(lastComponent(path)) + " doesn\u2019t exist.",
                        path, e);
    }
    return readError(path, e);
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(directory)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (options == DirectoryEnumerationOptions::skipsHiddenFiles && name.front() == '.') continue;
    names.emplace_back(name);
  }
  int e = errno;
  ::closedir(directory);
  if (e) return readError(path, e);
  std::sort(names.begin(), names.end());
  std::vector<URL> entries;
  entries.reserve(names.size());
  for (const auto& name : names) entries.push_back(url.appendingPathComponent(name));
  return entries;
}

ErrorOr<void> FileManager::createDirectoryAtURL(const URL& url,
                                                bool withIntermediateDirectories) const {
  std::string path = url.path();
  if (hasNul(path)) return invalidName(path, true);
  if (isDenied(path)) return writeError(path, EACCES);
  std::error_code error;
  if (withIntermediateDirectories) {
    fs::create_directories(path, error);
    if (!error) return {};
    // An existing file at the path or at a parent is in the way.
    if (error == std::errc::file_exists || error == std::errc::not_a_directory) {
      return writeError(path, EEXIST);
    }
    return writeError(path, error.value());
  }
  if (::mkdir(path.c_str(), 0777) != 0) return lastError(path, true);
  return {};
}

ErrorOr<void> FileManager::removeItemAtURL(const URL& url) const {
  std::string path = url.path();
  if (hasNul(path)) return invalidName(path, true);
  if (isDenied(path)) return removeError(path, EACCES);
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return removeError(path, errno);
  forgetPendingContent(path);
  std::error_code error;
  fs::remove_all(path, error);
  if (error) return removeError(path, error.value());
  return {};
}

ErrorOr<void> FileManager::writeString(std::string_view text, const URL& url,
                                       bool atomically) const {
  std::string path = url.path();
  if (hasNul(path) || path.empty() || path.back() == '/') return invalidName(path, true);
  if (isDenied(path)) return writeError(path, EACCES);
  if (!atomically) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return lastError(path, true);
    auto written = foundation::writeAll(fd, text);
    if (!written) {
      ::close(fd);
      return writeError(path, written.error());
    }
    if (::close(fd) != 0) return lastError(path, true);
    forgetPendingContent(path);
    return {};
  }
  // The temporary file sits in the device's own temporary folder, so a write that never ends
  // leaves nothing in the target's folder; the same file system lets the rename replace the
  // target in one step. That folder is used only when it is a real folder: a link there could
  // lead out of the device, where a killed write would leave the temporary file. Otherwise (or
  // on another file system) the temporary sits beside the target, and the write still succeeds.
  // Either way the content is synced before the rename and the folder after, so what is
  // answered as saved survives a power loss.
  fs::path target(path);
  fs::path folder = target.parent_path();
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0) return lastError(path, true);
  if (!S_ISDIR(info.st_mode)) return writeError(path, ENOTDIR);
  std::error_code error;
  fs::path deviceTemporary = deviceFolder() / "tmp";
  fs::create_directories(deviceTemporary, error);
  bool ownTemporaryFolder =
      !error && ::lstat(deviceTemporary.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  auto written = foundation::replaceFileDurably(path, text,
                                                ownTemporaryFolder ? deviceTemporary.string() : "");
  if (!written && written.error() == EXDEV) written = foundation::replaceFileDurably(path, text);
  if (!written) {
    return written.error() == EISDIR ? writeError(path, EEXIST) : writeError(path, written.error());
  }
  forgetPendingContent(path);
  return {};
}

ErrorOr<std::string> FileManager::stringWithContentsOfURL(const URL& url) const {
  std::string path = url.path();
  if (hasNul(path)) return invalidName(path, false);
  if (isDenied(path)) return readError(path, EACCES);
  settleDownload(path);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return lastError(path, false);
  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    int e = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    return readError(path, e);
  }
  std::string text;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return readError(path, e);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  auto valid = utf8DataWithoutLossyConversion(text);
  if (!valid) {
    return cocoaError(CocoaError::fileReadInapplicableStringEncoding,
                      "The file " + inQuotes(lastComponent(path)) +
                          " couldn\u2019t be opened using text encoding Unicode (UTF-8).",
                      path);
  }
  return std::move(*valid);
}

bool FileManager::isUbiquitousItemAtURL(const URL& url) const {
  std::string path = url.path();
  if (hasNul(path) || !pathInCloud(path) || !containersAvailable()) return false;
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

ErrorOr<void> FileManager::startDownloadingUbiquitousItemAtURL(const URL& url) const {
  std::string path = url.path();
  if (!isUbiquitousItemAtURL(url)) {
    return cocoaError(CocoaError::ubiquitousFileUnavailable,
                      inQuotes(lastComponent(path)) + " isn\u2019t an iCloud item.", path);
  }
  if (!pendingContentOf(path)) return {};  // already on the device
  auto seconds = theDevice().iCloudDownloadSeconds();
  if (!seconds) {
    // A download time broken while the program runs fails the download and is reported once.
    device::Device::reportBrokenSetting("FileManager", seconds.error());
    return seconds.error();
  }
  auto& s = state();
  {
    std::lock_guard lock(s.mutex);
    // A download already under way keeps its time.
    s.downloadsDueAt.try_emplace(key(path), Clock::now().addingTimeInterval(*seconds));
  }
  settleDownload(path);
  return {};
}

ErrorOr<std::optional<UbiquitousItemDownloadingStatus>>
FileManager::ubiquitousItemDownloadingStatusOfURL(const URL& url) const {
  std::string path = url.path();
  if (hasNul(path)) return invalidName(path, false);
  settleDownload(path);
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return lastError(path, false);
  if (!isUbiquitousItemAtURL(url)) return std::optional<UbiquitousItemDownloadingStatus>();
  return std::optional(pendingContentOf(path) ? UbiquitousItemDownloadingStatus::notDownloaded
                                              : UbiquitousItemDownloadingStatus::current);
}

ErrorOr<void> FileManager::placeNotDownloadedItemForTesting(const URL& url,
                                                            std::string_view content) const {
  std::string path = url.path();
  auto inCloud = pathInCloud(path);
  if (!inCloud) return writeError(path, EINVAL);
  fs::path pending = pendingRoot() / *inCloud;
  std::error_code error;
  fs::create_directories(pending.parent_path(), error);
  TRY(writeString(content, URL::fileURLWithPath(pending.string()), false));
  fs::create_directories(fs::path(path).parent_path(), error);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return lastError(path, true);
  ::close(fd);
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.downloadsDueAt.erase(key(path));
  return {};
}

void FileManager::denyAccessForTesting(std::string path) const {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.deniedPath = std::move(path);
}

}  // namespace foundation
