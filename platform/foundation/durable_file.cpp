#include "platform/foundation/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace foundation {

namespace {

constexpr size_t kMaxKeptNameBytes = 200;

ErrorOr<void, int> syncDescriptor(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return {};
}

}  // namespace

std::string temporaryNamePatternFor(std::string_view name) {
  size_t keep = std::min(name.size(), kMaxKeptNameBytes);
  // Never split a UTF-8 sequence: back up over continuation bytes.
  while (keep > 0 && keep < name.size() &&
         (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
    --keep;
  }
  return "." + std::string(name.substr(0, keep)) + ".XXXXXX";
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

ErrorOr<void, int> syncFolder(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  auto synced = syncDescriptor(fd);
  ::close(fd);
  return synced;
}

ErrorOr<void, int> replaceFileDurably(const std::string& target, std::string_view content,
                                      const std::string& temporaryFolder) {
  namespace fs = std::filesystem;
  fs::path targetPath(target);
  std::string targetFolder =
      targetPath.parent_path().empty() ? std::string(".") : targetPath.parent_path().string();
  std::string folder = temporaryFolder.empty() ? targetFolder : temporaryFolder;
  std::string temporary =
      (fs::path(folder) / temporaryNamePatternFor(targetPath.filename().string())).string();
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return errno;
  // mkstemp makes the file private; a saved file gets the usual mode.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);

  auto fail = [&temporary](int error) -> ErrorOr<void, int> {
    ::unlink(temporary.c_str());
    return error;
  };
  auto written = writeAll(fd, content);
  if (written) written = syncDescriptor(fd);
  if (::close(fd) != 0 && written) written = errno;
  if (!written) return fail(written.error());
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);
  TRY(syncFolder(targetFolder));
  if (folder != targetFolder) TRY(syncFolder(folder));
  return {};
}

}  // namespace foundation
