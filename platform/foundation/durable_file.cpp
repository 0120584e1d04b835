#include "platform/foundation/durable_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/foundation/uuid.h"

namespace foundation {

namespace {

constexpr size_t kMaxKeptNameBytes = 200;
constexpr std::string_view kRandomPlaceholder = "XXXXXX";
// What a temporary's random part may hold: this write makes hexadecimal digits, and letters and
// digits stand there in the names of earlier versions, whose leftovers are recognised too.
constexpr std::string_view kNameCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Names tried before giving up with EEXIST; with 16^6 names a second try is already rare.
constexpr int kNameAttempts = 100;

// flock, again after an interruption; answers the error number.
int lockDescriptor(int fd, int operation) {
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

void closeKeepingErrno(int fd) {
  int saved = errno;
  ::close(fd);
  errno = saved;
}

// Creates a new temporary file for `name` in the open folder `folder`, each try with another
// random part, and locks it before any cleaner can see it: it is made under a shared flock on
// the folder, which a cleaner holds exclusively. The file gets mode 0666 less the umask, as any
// new file does, so the umask is never changed. Sets `temporary` to the name made and `fd` to
// the open, locked file; answers the error number on failure.
ErrorOr<void, int> createTemporaryFile(int folder, const std::string& name, std::string& temporary,
                                       int& fd) {
  if (int e = lockDescriptor(folder, LOCK_SH)) return e;
  std::string pattern = temporaryNamePatternFor(name);
  size_t at = pattern.size() - kRandomPlaceholder.size();
  int error = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    // A random UUID's first characters are random hexadecimal digits.
    pattern.replace(at, kRandomPlaceholder.size(),
                    UUID().uuidString().substr(0, kRandomPlaceholder.size()));
    fd = ::openat(folder, pattern.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC,
                  0666);
    if (fd >= 0) {
      error = lockDescriptor(fd, LOCK_EX | LOCK_NB);
      if (error) {
        ::unlinkat(folder, pattern.c_str(), 0);
        ::close(fd);
        fd = -1;
      }
      break;
    }
    error = errno;
    if (error != EEXIST && error != EINTR) break;
  }
  lockDescriptor(folder, LOCK_UN);
  if (fd < 0) return error;
  temporary = std::move(pattern);
  return {};
}

ErrorOr<void, int> syncDescriptor(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return {};
}

// The names in the open folder `folder`, read through a descriptor of its own.
std::vector<std::string> namesIn(int folder) {
  std::vector<std::string> names;
  int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* directory = ::fdopendir(fd);
  if (!directory) {
    ::close(fd);
    return names;
  }
  while (const dirent* entry = ::readdir(directory)) names.emplace_back(entry->d_name);
  ::closedir(directory);
  return names;
}

}  // namespace

std::string temporaryNamePatternFor(std::string_view name) {
  size_t keep = std::min(name.size(), kMaxKeptNameBytes);
  // Never split a UTF-8 sequence: back up over continuation bytes.
  while (keep > 0 && keep < name.size() &&
         (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
    --keep;
  }
  return "." + std::string(name.substr(0, keep)) + "." + std::string(kRandomPlaceholder);
}

bool isTemporaryNameFor(std::string_view name, std::string_view candidate) {
  size_t suffix = kRandomPlaceholder.size() + 1;  // ".XXXXXX"
  if (name.empty()) {
    if (candidate.size() < suffix + 2 || candidate.front() != '.') return false;
  } else {
    std::string pattern = temporaryNamePatternFor(name);
    if (candidate.size() != pattern.size()) return false;
    size_t at = pattern.size() - suffix;
    if (candidate.substr(0, at) != std::string_view(pattern).substr(0, at)) return false;
  }
  if (candidate[candidate.size() - suffix] != '.') return false;
  for (char c : candidate.substr(candidate.size() - kRandomPlaceholder.size())) {
    if (kNameCharacters.find(c) == std::string_view::npos) return false;
  }
  return true;
}

ErrorOr<void, int> writeAll(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

namespace {

// Removes from the open folder `folder` the temporary files of `name` (of any name when it is
// empty) whose writers were killed midway, holding the folder's flock exclusively meanwhile; a
// temporary that a live writer holds, or that cannot be removed, stays.
void removeLeftoverTemporaries(int folder, std::string_view name) {
  if (lockDescriptor(folder, LOCK_EX)) return;
  for (const std::string& candidate : namesIn(folder)) {
    if (!isTemporaryNameFor(name, candidate)) continue;
    int fd = ::openat(folder, candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened, named;
    // Only a regular file whose writer is gone, and only while the name still holds that file.
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
        lockDescriptor(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(folder, candidate.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
      ::unlinkat(folder, candidate.c_str(), 0);
    }
    ::close(fd);
  }
  lockDescriptor(folder, LOCK_UN);
}

}  // namespace

ErrorOr<void, int> replaceFileDurablyAt(int folder, const std::string& name,
                                        std::string_view content, int temporaryFolder) {
  bool beside = temporaryFolder < 0;
  int into = beside ? folder : temporaryFolder;
  removeLeftoverTemporaries(into, beside ? std::string_view(name) : std::string_view());
  std::string temporary;
  int fd = -1;
  TRY(createTemporaryFile(into, name, temporary, fd));

  // The temporary stays locked until it is renamed or removed: closing it lets the lock go.
  auto fail = [&](int error) -> ErrorOr<void, int> {
    ::unlinkat(into, temporary.c_str(), 0);
    ::close(fd);
    return error;
  };
  auto written = writeAll(fd, content);
  if (written) written = syncDescriptor(fd);
  if (!written) return fail(written.error());
  if (::renameat(into, temporary.c_str(), folder, name.c_str()) != 0) return fail(errno);
  ::close(fd);  // synced before the rename: a late error of close changes nothing on disk
  TRY(syncDescriptor(folder));
  if (!beside) TRY(syncDescriptor(temporaryFolder));
  return {};
}

ErrorOr<void, int> replaceFileDurably(const std::string& target, std::string_view content,
                                      const std::string& temporaryFolder) {
  namespace fs = std::filesystem;
  fs::path targetPath(target);
  std::string targetFolder =
      targetPath.parent_path().empty() ? std::string(".") : targetPath.parent_path().string();
  int folder = ::open(targetFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return errno;
  int temporaries = -1;
  if (!temporaryFolder.empty()) {
    temporaries = ::open(temporaryFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (temporaries < 0) {
      closeKeepingErrno(folder);
      return errno;
    }
  }
  auto replaced =
      replaceFileDurablyAt(folder, targetPath.filename().string(), content, temporaries);
  ::close(folder);
  if (temporaries >= 0) ::close(temporaries);
  return replaced;
}

}  // namespace foundation
