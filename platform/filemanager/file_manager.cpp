#include "platform/filemanager/file_manager.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/device/device.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/descriptor.h"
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
  std::map<std::string, foundation::Uptime, std::less<>> downloadsDueAt;  // elapsed time
  std::string deniedPath;
  std::atomic<bool> stepByStep{false};  // no openat2 on this kernel, or a test asks so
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

template <typename T>
using SystemResult = ErrorOr<T, int>;  // the value, or the system's error number

// Appends the components of `path` to `normal` as "/a/b", lexically: empty components and "."
// are dropped and ".." drops the component before it (none above the root).
void appendNormalized(std::string& normal, std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      normal.resize(normal.rfind('/'));
      continue;
    }
    normal += '/';
    normal += part;
  }
}

std::string workingDirectory() {
  std::error_code failed;
  return fs::current_path(failed).string();  // empty when it cannot be told
}

// `path` made absolute (against `cwd` when relative) and lexically normal, without a trailing
// slash; "/" for the root.
std::string normalizedAbsolute(std::string_view path, std::string_view cwd) {
  std::string normal;
  normal.reserve((path.empty() || path.front() != '/' ? cwd.size() + 1 : 0) + path.size());
  if (path.empty() || path.front() != '/') appendNormalized(normal, cwd);
  appendNormalized(normal, path);
  if (normal.empty()) normal = "/";
  return normal;
}

// The device folder as this process last saw it: the directory the device named (with the
// working directory it was taken in, when relative), its absolute normal path, and once a call
// needed it, a descriptor of the folder with its identity. A snapshot never changes; a new one
// replaces it, and the descriptor closes when the last call that holds the old one is done.
struct DeviceFolder {
  std::string given;
  std::string cwd;
  std::string normal;
  Descriptor opened;
  dev_t device = 0;
  ino_t inode = 0;
};

struct DeviceFolderCache {
  std::mutex mutex;
  std::shared_ptr<const DeviceFolder> current;
};

DeviceFolderCache& deviceFolderCache() {
  static auto* cache =
      new DeviceFolderCache;  // Never destroyed: used from every thread until exit.
  return *cache;
}

// The device folder the device names now. Costs no system call for an absolute device
// directory once it was seen.
std::shared_ptr<const DeviceFolder> namedDeviceFolder() {
  std::string given = theDevice().directory();
  std::string cwd = given.empty() || given.front() != '/' ? workingDirectory() : std::string();
  auto& cache = deviceFolderCache();
  {
    std::lock_guard lock(cache.mutex);
    if (cache.current && cache.current->given == given && cache.current->cwd == cwd) {
      return cache.current;
    }
  }
  auto named = std::make_shared<DeviceFolder>();
  named->normal = normalizedAbsolute(given, cwd);
  named->given = std::move(given);
  named->cwd = std::move(cwd);
  std::lock_guard lock(deviceFolderCache().mutex);
  cache.current = named;
  return named;
}

// The device folder `named`, open. The descriptor is kept between calls while the folder at the
// device's path is still the folder it opened: each call compares the identity of what the path
// names now with the descriptor's, so a folder removed and made anew, or renamed away by another
// process and replaced, is opened again by its path, as if every call opened it. `make`: made
// first when missing.
SystemResult<std::shared_ptr<const DeviceFolder>> openedDeviceFolder(
    std::shared_ptr<const DeviceFolder> named, bool make) {
  struct stat now;
  bool exists = ::stat(named->normal.c_str(), &now) == 0;
  if (exists && named->opened.get() >= 0 && now.st_dev == named->device &&
      now.st_ino == named->inode) {
    return named;
  }
  if (!exists && make) {
    std::error_code ignored;
    fs::create_directories(named->normal, ignored);
  }
  auto opened = std::make_shared<DeviceFolder>();
  opened->opened = Descriptor(::open(named->normal.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (opened->opened.get() < 0) return errno;
  if (::fstat(opened->opened.get(), &now) != 0) return errno;
  opened->device = now.st_dev;
  opened->inode = now.st_ino;
  opened->given = named->given;
  opened->cwd = named->cwd;
  opened->normal = named->normal;
  auto& cache = deviceFolderCache();
  std::lock_guard lock(cache.mutex);
  // Kept unless the device named another folder meanwhile.
  if (!cache.current ||
      (cache.current->given == opened->given && cache.current->cwd == opened->cwd)) {
    cache.current = opened;
  }
  return std::shared_ptr<const DeviceFolder>(std::move(opened));
}

fs::path deviceFolder() { return fs::path(namedDeviceFolder()->normal); }
fs::path cloudRoot() { return deviceFolder() / "icloud"; }
// Where the device's iCloud keeps the content of items it has not downloaded yet.
fs::path pendingRoot() { return deviceFolder() / "icloud-pending"; }

bool containersAvailable() {
  return setting("iCloudAccount", true) && setting("iCloudContainer", true);
}

// Where `path` lies below the device folder `folder`: its components joined by "/" ("" for the
// folder itself), none of them "." or ".."; EACCES for a path outside it, which the app may not
// access.
SystemResult<std::string> belowDevice(std::string_view path, const DeviceFolder& folder) {
  std::string normal =
      normalizedAbsolute(path, path.empty() || path.front() != '/' ? workingDirectory() : "");
  const std::string& top = folder.normal;
  if (top == "/") return normal.substr(1);
  if (normal.size() < top.size() || normal.compare(0, top.size(), top) != 0) return EACCES;
  if (normal.size() == top.size()) return std::string();
  if (normal[top.size()] != '/') return EACCES;
  return normal.substr(top.size() + 1);
}

// Opens the folder `name` in the open folder `in` with O_NOFOLLOW | O_DIRECTORY: a link there
// fails with ELOOP (as openat2 answers a link on the way), anything else but a folder with
// ENOTDIR.
SystemResult<Descriptor> openFolderIn(int in, const char* name) {
  int fd = ::openat(in, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) return Descriptor(fd);
  int e = errno;
  struct stat info;
  if (e == ENOTDIR && ::fstatat(in, name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(info.st_mode)) {
    return ELOOP;
  }
  return e;
}

// Calls `each` with every component of `relative` as a C string, in order, until it fails.
template <typename Each>
SystemResult<void> forEachStep(std::string_view relative, Each each) {
  std::string step;
  size_t start = 0;
  while (start < relative.size()) {
    size_t slash = relative.find('/', start);
    if (slash == std::string_view::npos) slash = relative.size();
    step.assign(relative.substr(start, slash - start));
    TRY(each(step.c_str()));
    start = slash + 1;
  }
  return {};
}

constexpr int kMaxResolveAttempts = 100;

// Opens the item `relative` names below the open folder `from` with `flags` (O_NOFOLLOW and
// O_CLOEXEC added), reached through no link and never leaving `from`.
SystemResult<Descriptor> openBelow(int from, const std::string& relative, int flags) {
  flags |= O_NOFOLLOW | O_CLOEXEC;
  const char* path = relative.empty() ? "." : relative.c_str();
  auto& s = state();
  if (!s.stepByStep) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    // EAGAIN: a rename raced the lookup; tried again a bounded number of times.
    for (int attempt = 0;; ++attempt) {
      long fd = ::syscall(SYS_openat2, from, path, &how, sizeof how);
      if (fd >= 0) return Descriptor(static_cast<int>(fd));
      if ((errno == EINTR || errno == EAGAIN) && attempt < kMaxResolveAttempts) continue;
      if (errno != ENOSYS) return errno;
      s.stepByStep = true;  // a kernel before 5.6
      break;
    }
  }
  size_t last = relative.rfind('/');
  if (last == std::string::npos) {
    int fd = ::openat(from, path, flags);
    if (fd < 0) return errno;
    return Descriptor(fd);
  }
  Descriptor folder;
  int at = from;
  TRY(forEachStep(std::string_view(relative).substr(0, last),
                  [&](const char* step) -> SystemResult<void> {
                    folder = TRY(openFolderIn(at, step));
                    at = folder.get();
                    return {};
                  }));
  int fd = ::openat(at, relative.c_str() + last + 1, flags);
  if (fd < 0) return errno;
  return Descriptor(fd);
}

// Opens the item at `path` in the device folder (see openBelow).
SystemResult<Descriptor> openInDevice(std::string_view path, int flags) {
  auto named = namedDeviceFolder();
  auto relative = TRY(belowDevice(path, *named));
  auto device = TRY(openedDeviceFolder(std::move(named), false));
  return openBelow(device->opened.get(), relative, flags);
}

// The folder that holds the item at `path`, opened for reading (so it can be listed, locked and
// synced), with the item's name in it. The device folder itself has no such folder here.
struct Place {
  Descriptor folder;
  std::string name;
};

SystemResult<Place> openPlace(std::string_view path) {
  auto named = namedDeviceFolder();
  std::string relative = TRY(belowDevice(path, *named));
  if (relative.empty()) return EACCES;
  size_t slash = relative.rfind('/');
  std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
  relative.resize(slash == std::string::npos ? 0 : slash);
  auto device = TRY(openedDeviceFolder(std::move(named), false));
  auto folder = TRY(openBelow(device->opened.get(), relative, O_RDONLY | O_DIRECTORY | O_NONBLOCK));
  return Place{std::move(folder), std::move(name)};
}

// Makes every missing folder of `relative` below the device folder (the device folder too), one
// component at a time: each is made with mkdirat in the folder opened before it and then opened
// itself through no link. Answers the last folder; ELOOP for a link on the way, ENOTDIR for a
// file.
SystemResult<Descriptor> makeFolders(std::shared_ptr<const DeviceFolder> named,
                                     std::string_view relative) {
  auto device = TRY(openedDeviceFolder(std::move(named), true));
  Descriptor folder;
  int at = device->opened.get();
  TRY(forEachStep(relative, [&](const char* step) -> SystemResult<void> {
    if (::mkdirat(at, step, 0777) != 0 && errno != EEXIST) return errno;
    folder = TRY(openFolderIn(at, step));
    at = folder.get();
    return {};
  }));
  if (folder.get() < 0) {
    // The device folder itself: a descriptor of its own, never the one kept between calls.
    folder = Descriptor(::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) return errno;
  }
  return folder;
}

SystemResult<Descriptor> makeFoldersAt(std::string_view path) {
  auto named = namedDeviceFolder();
  auto relative = TRY(belowDevice(path, *named));
  return makeFolders(std::move(named), relative);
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

// Where the cloud's content of the iCloud item at `path` waits when the item is not downloaded:
// a regular file there, reached through no link; none otherwise.
std::optional<fs::path> pendingContentOf(std::string_view path) {
  auto inCloud = pathInCloud(path);
  if (!inCloud) return std::nullopt;
  fs::path pending = pendingRoot() / *inCloud;
  auto opened = openInDevice(pending.string(), O_PATH);
  struct stat info;
  if (!opened || ::fstat(opened->get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return pending;
}

std::string key(std::string_view path) {
  return fs::path(std::string(path)).lexically_normal().string();
}

// Moves the cloud's content of an item into its place: both places reached through no link, the
// content checked to be a regular file in the folder it is renamed from.
SystemResult<void> bringPendingContent(const fs::path& pending, std::string_view path) {
  auto from = TRY(openPlace(pending.string()));
  auto to = TRY(openPlace(path));
  struct stat info;
  if (::fstatat(from.folder.get(), from.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno;
  }
  if (!S_ISREG(info.st_mode)) return EINVAL;
  if (::renameat(from.folder.get(), from.name.c_str(), to.folder.get(), to.name.c_str()) != 0) {
    return errno;
  }
  return {};
}

// Brings the content of a not-downloaded item when its download is due.
void settleDownload(std::string_view path) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (s.downloadsDueAt.empty()) return;  // the common case: no download under way
  auto due = s.downloadsDueAt.find(key(path));
  if (due == s.downloadsDueAt.end() || Clock::uptime() < due->second) return;
  auto pending = pendingContentOf(path);
  if (!pending) {
    s.downloadsDueAt.erase(due);
    return;
  }
  if (!setting("network", true)) return;
  auto brought = bringPendingContent(*pending, path);
  if (!brought) {
    foundation::reportDiagnostic("FileManager", "the download of " + std::string(path) +
                                                    " failed: " + std::strerror(brought.error()));
    return;
  }
  s.downloadsDueAt.erase(due);
}

// The item at `path` now holds local content: what the cloud held for it is gone.
void forgetPendingContent(std::string_view path) {
  auto pending = pendingContentOf(path);
  if (!pending) return;
  if (auto place = openPlace(pending->string())) {
    struct stat info;
    if (::fstatat(place->folder.get(), place->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode)) {
      ::unlinkat(place->folder.get(), place->name.c_str(), 0);
    }
  }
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

// Writes `text` into the file at `path` in place, made when missing; only a regular file is
// written (a FIFO or a device there fails at once).
SystemResult<void> writeInPlace(std::string_view path, std::string_view text) {
  auto place = TRY(openPlace(path));
  Descriptor file(::openat(place.folder.get(), place.name.c_str(),
                           O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (file.get() < 0) return errno;
  struct stat info;
  if (::fstat(file.get(), &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return EINVAL;
  if (::ftruncate(file.get(), 0) != 0) return errno;
  TRY(foundation::writeAll(file.get(), text));
  if (::close(file.release()) != 0) return errno;
  return {};
}

// Removes everything in the open folder `folder`, through descriptors only: each entry is judged
// with fstatat in the folder, a folder is opened through no link and emptied the same way, then
// removed. `depth` counts the levels still allowed.
SystemResult<void> removeContents(int folder, int depth) {
  if (depth <= 0) return ELOOP;
  std::vector<std::string> names;
  {
    int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return errno;
    DIR* directory = ::fdopendir(listed);
    if (!directory) {
      int e = errno;
      ::close(listed);
      return e;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
      std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    int e = errno;
    ::closedir(directory);
    if (e) return e;
  }
  for (const std::string& name : names) {
    struct stat info;
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile
      return errno;
    }
    if (S_ISDIR(info.st_mode)) {
      auto inner = TRY(openFolderIn(folder, name.c_str()));
      TRY(removeContents(inner.get(), depth - 1));
    }
    if (::unlinkat(folder, name.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) != 0 &&
        errno != ENOENT) {
      return errno;
    }
  }
  return {};
}

constexpr int kMaxRemovalDepth = 256;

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
  auto made = makeFoldersAt(container.string());
  // A link on the way (the device's icloud folder made a link) is not followed to make the
  // container: the container is answered, and every call refuses the link on its way.
  if (!made && made.error() != ELOOP) {
    foundation::reportDiagnostic("FileManager", "cannot create the iCloud container " +
                                                    container.string() + ": " +
                                                    std::strerror(made.error()));
    return std::nullopt;
  }
  return URL::fileURLWithPath(container.string());
}

std::vector<URL> FileManager::URLsForDirectory(SearchPathDirectory, SearchPathDomainMask) const {
  fs::path documents = deviceFolder() / "Documents";
  auto made = makeFoldersAt(documents.string());
  if (!made && made.error() != ELOOP) {
    foundation::reportDiagnostic(
        "FileManager", "cannot create " + documents.string() + ": " + std::strerror(made.error()));
  }
  return {URL::fileURLWithPath(documents.string())};
}

bool FileManager::fileExistsAtPath(std::string_view path) const {
  if (path.empty() || hasNul(path)) return false;
  settleDownload(path);
  return openInDevice(path, O_PATH).has_value();
}

ErrorOr<FileAttributes> FileManager::attributesOfItemAtPath(std::string_view path) const {
  if (hasNul(path)) return invalidName(path, false);
  settleDownload(path);
  auto item = openInDevice(path, O_PATH);
  if (!item) return readError(path, item.error());
  struct statx info;
  if (::statx(item->get(), "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW,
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
  auto opened = openInDevice(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
  if (!opened) {
    if (opened.error() == ENOENT) {
      return cocoaError(CocoaError::fileReadNoSuchFile,
                        "The folder " + inQuotes(lastComponent(path)) + " doesn\u2019t exist.",
                        path, ENOENT);
    }
    return readError(path, opened.error());
  }
  DIR* directory = ::fdopendir(opened->get());
  if (!directory) return lastError(path, false);
  opened->release();  // the listing owns it now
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
  if (withIntermediateDirectories) {
    auto made = makeFoldersAt(path);
    if (made) return {};
    // An existing file at the path or at a parent is in the way.
    if (made.error() == EEXIST || made.error() == ENOTDIR) return writeError(path, EEXIST);
    return writeError(path, made.error());
  }
  auto place = openPlace(path);
  if (!place) return writeError(path, place.error());
  if (::mkdirat(place->folder.get(), place->name.c_str(), 0777) != 0) {
    return lastError(path, true);
  }
  return {};
}

namespace {

// The place of an item a remove is asked for, or the remove's error.
ErrorOr<Place> placeToRemove(const std::string& path) {
  if (hasNul(path)) return invalidName(path, true);
  if (isDenied(path)) return removeError(path, EACCES);
  auto place = openPlace(path);
  if (!place) return removeError(path, place.error());
  return std::move(place).value();
}

}  // namespace

ErrorOr<void> FileManager::removeItemAtURL(const URL& url) const {
  std::string path = url.path();
  auto place = TRY(placeToRemove(path));
  int folder = place.folder.get();
  const char* name = place.name.c_str();
  struct stat info;
  if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return removeError(path, errno);
  forgetPendingContent(path);
  if (S_ISDIR(info.st_mode)) {
    auto inner = openFolderIn(folder, place.name.c_str());
    if (!inner) return removeError(path, inner.error());
    if (auto emptied = removeContents(inner->get(), kMaxRemovalDepth); !emptied) {
      return removeError(path, emptied.error());
    }
  }
  if (::unlinkat(folder, name, S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) != 0) {
    return removeError(path, errno);
  }
  return {};
}

ErrorOr<void> FileManager::removeFileAtURL(const URL& url) const {
  std::string path = url.path();
  auto place = TRY(placeToRemove(path));
  // Without AT_REMOVEDIR a directory is never removed (EISDIR), whatever stands there now.
  if (::unlinkat(place.folder.get(), place.name.c_str(), 0) != 0) {
    return removeError(path, errno);
  }
  forgetPendingContent(path);
  return {};
}

ErrorOr<void> FileManager::writeString(std::string_view text, const URL& url,
                                       bool atomically) const {
  std::string path = url.path();
  if (hasNul(path) || path.empty() || path.back() == '/') return invalidName(path, true);
  if (isDenied(path)) return writeError(path, EACCES);
  if (!atomically) {
    if (auto written = writeInPlace(path, text); !written) {
      return writeError(path, written.error() == EISDIR ? EEXIST : written.error());
    }
    forgetPendingContent(path);
    return {};
  }
  // The temporary file sits in the device's own temporary folder, so a write that never ends
  // leaves nothing in the target's folder; the same file system lets the rename replace the
  // target in one step. That folder is used only when it is a real folder: a link there could
  // lead out of the device, where a killed write would leave the temporary file. Otherwise (or
  // on another file system) the temporary sits beside the target, and the write still succeeds.
  // Either way the content is synced before the rename and the folder after, so what is
  // answered as saved survives a power loss, and what killed writers left is removed first.
  auto place = openPlace(path);
  if (!place) return writeError(path, place.error());
  auto temporaries = makeFolders(namedDeviceFolder(), "tmp");
  int temporaryFolder = temporaries ? temporaries->get() : -1;
  auto written =
      foundation::replaceFileDurablyAt(place->folder.get(), place->name, text, temporaryFolder);
  if (!written && written.error() == EXDEV) {
    written = foundation::replaceFileDurablyAt(place->folder.get(), place->name, text);
  }
  if (!written) {
    return written.error() == EISDIR ? writeError(path, EEXIST) : writeError(path, written.error());
  }
  forgetPendingContent(path);
  return {};
}

ErrorOr<std::string> FileManager::stringWithContentsOfURL(const URL& url,
                                                          std::uint64_t maxBytes) const {
  std::string path = url.path();
  if (hasNul(path)) return invalidName(path, false);
  if (isDenied(path)) return readError(path, EACCES);
  settleDownload(path);
  auto file = openInDevice(path, O_RDONLY | O_NONBLOCK);
  if (!file) return readError(path, file.error());
  struct stat info;
  if (::fstat(file->get(), &info) != 0) return lastError(path, false);
  if (S_ISDIR(info.st_mode)) return readError(path, EISDIR);
  if (!S_ISREG(info.st_mode)) return readError(path, EINVAL);  // a FIFO, a socket, a device
  if (static_cast<std::uint64_t>(info.st_size) > maxBytes) return readError(path, EFBIG);
  std::string text;
  text.reserve(static_cast<size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(file->get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastError(path, false);
    }
    if (n == 0) break;
    if (static_cast<std::uint64_t>(n) > maxBytes - text.size()) return readError(path, EFBIG);
    text.append(buffer, static_cast<size_t>(n));
  }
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
  return openInDevice(path, O_PATH).has_value();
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
    s.downloadsDueAt.try_emplace(key(path), Clock::uptime().addingSeconds(*seconds));
  }
  settleDownload(path);
  return {};
}

ErrorOr<std::optional<UbiquitousItemDownloadingStatus>>
FileManager::ubiquitousItemDownloadingStatusOfURL(const URL& url) const {
  std::string path = url.path();
  if (hasNul(path)) return invalidName(path, false);
  settleDownload(path);
  if (auto item = openInDevice(path, O_PATH); !item) return readError(path, item.error());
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
  if (auto made = makeFoldersAt(pending.parent_path().string()); !made) {
    return writeError(pending.string(), made.error());
  }
  if (auto written = writeInPlace(pending.string(), content); !written) {
    return writeError(pending.string(), written.error());
  }
  if (auto made = makeFoldersAt(fs::path(path).parent_path().string()); !made) {
    return writeError(path, made.error());
  }
  if (auto written = writeInPlace(path, ""); !written) return writeError(path, written.error());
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

void FileManager::resolveStepByStepForTesting(bool stepByStep) const {
  state().stepByStep = stepByStep;
}

}  // namespace foundation
