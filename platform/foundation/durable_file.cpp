#include "platform/foundation/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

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

// Creates a new file from `pattern`, whose last six bytes are the placeholder, each try with
// another random part; the pattern ends up holding the name made. The file gets mode 0666 less
// the umask, as any new file does, so the umask is never changed. Sets `fd` to the open file;
// answers the error number on failure.
ErrorOr<void, int> createTemporaryFile(std::string& pattern, int& fd) {
  size_t at = pattern.size() - kRandomPlaceholder.size();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    // A random UUID's first characters are random hexadecimal digits.
    pattern.replace(at, kRandomPlaceholder.size(),
                    UUID().uuidString().substr(0, kRandomPlaceholder.size()));
    fd = ::open(pattern.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) return {};
    if (errno != EEXIST && errno != EINTR) return errno;
  }
  return EEXIST;
}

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
  return "." + std::string(name.substr(0, keep)) + "." + std::string(kRandomPlaceholder);
}

bool isTemporaryNameFor(std::string_view name, std::string_view candidate) {
  std::string pattern = temporaryNamePatternFor(name);
  if (candidate.size() != pattern.size()) return false;
  size_t at = pattern.size() - kRandomPlaceholder.size();
  if (candidate.substr(0, at) != std::string_view(pattern).substr(0, at)) return false;
  for (char c : candidate.substr(at)) {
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
  int fd = -1;
  TRY(createTemporaryFile(temporary, fd));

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
