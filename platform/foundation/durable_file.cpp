#include "platform/foundation/durable_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>

namespace foundation {

namespace {

constexpr size_t kMaxKeptNameBytes = 200;
constexpr std::string_view kRandomPlaceholder = "XXXXXX";
// What fills the random part of a temporary's name.
constexpr std::string_view kNameCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Names tried before giving up with EEXIST; with 62^6 names a second try is already rare.
constexpr int kNameAttempts = 100;

// Random bytes for a name. The kernel's generator, or, where it fails, a mix of the time, the
// process and a counter: O_EXCL keeps two writers apart either way; the randomness only makes
// a clash, and so a second try, unlikely.
void fillRandom(unsigned char* bytes, size_t count) {
  size_t filled = 0;
  while (filled < count) {
    ssize_t n = ::getrandom(bytes + filled, count - filled, GRND_NONBLOCK);
    if (n > 0) {
      filled += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  if (filled == count) return;
  static std::atomic<std::uint64_t> counter{0};
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  std::uint64_t x =
      static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
      (static_cast<std::uint64_t>(::getpid()) << 48) ^ counter.fetch_add(0x9E3779B97F4A7C15u);
  for (size_t i = filled; i < count; ++i) {
    // splitmix64, one step per byte
    x += 0x9E3779B97F4A7C15u;
    std::uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    bytes[i] = static_cast<unsigned char>(z ^ (z >> 31));
  }
}

// Creates a new file from `pattern`, whose last six bytes are the placeholder, each try with
// another random part; the pattern ends up holding the name made. The file gets mode 0666 less
// the umask, as any new file does, so the umask is never changed. Sets `fd` to the open file;
// answers the error number on failure.
ErrorOr<void, int> createTemporaryFile(std::string& pattern, int& fd) {
  size_t at = pattern.size() - kRandomPlaceholder.size();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    unsigned char random[kRandomPlaceholder.size()];
    fillRandom(random, sizeof random);
    for (size_t i = 0; i < sizeof random; ++i) {
      pattern[at + i] = kNameCharacters[random[i] % kNameCharacters.size()];
    }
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
