#include "platform/device/device.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "platform/foundation/descriptor.h"
#include "platform/foundation/diagnostics.h"
#include "platform/foundation/durable_file.h"
#include "platform/foundation/json_text.h"
#include "platform/foundation/process_info.h"

namespace device {

using foundation::Error;
using foundation::ErrorOr;
using Json = nlohmann::ordered_json;

namespace {

constexpr size_t kMaxSettingsBytes = 1024 * 1024;
constexpr int kMaxSettingsDepth = 64;

std::mutex& mutex() {
  static auto* m = new std::mutex;
  return *m;
}

std::string& selected() {
  static auto* directory = new std::string;
  return *directory;
}

// A value shown in a message: a quoted JSON string, so a line break or a NUL in it stays on the
// message's one line as an escape.
std::string shown(std::string_view value) {
  std::string text;
  foundation::appendJSONString(text, value);
  return text;
}

Error settingError(const std::string& file, std::string_view key, std::string_view what) {
  std::string text = "device settings " + file;
  if (!key.empty()) text += ": \"" + std::string(key) + "\"";
  text += ": ";
  text += what;
  return Error(kDeviceErrorDomain, DeviceError::invalidSetting, text);
}

std::string settingsFile(const std::string& directory) {
  return (std::filesystem::path(directory) / "device.json").string();
}

// The text of the settings file; none when there is no file (a dangling link included).
// Anything else that keeps it from being read is an error: a link loop, a directory, a special
// file, no right to read it. The file is opened without blocking (a FIFO in its place would stop
// the program for good) and its type is judged on the open descriptor, never on the path again.
ErrorOr<std::optional<std::string>> readSettingsText(const std::string& file) {
  auto cannotBeRead = [&] {
    return settingError(file, "", std::string("cannot be read: ") + std::strerror(errno));
  };
  foundation::Descriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return cannotBeRead();
  }
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) return cannotBeRead();
  if (!S_ISREG(info.st_mode)) {
    return settingError(
        file, "", S_ISDIR(info.st_mode) ? "is a directory, not a file" : "is not a regular file");
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return cannotBeRead();
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > kMaxSettingsBytes) break;  // parse() names the bound
  }
  return std::optional<std::string>(std::move(text));
}

}  // namespace

namespace {

// The JSON object in the text of `file`: at most 1 MiB and 64 levels of nesting, no raw NUL byte.
ErrorOr<Json> parseSettingsObject(std::string_view text, const std::string& file) {
  if (text.size() > kMaxSettingsBytes) return settingError(file, "", "is larger than 1 MiB");
  if (foundation::holdsRawNul(text)) return settingError(file, "", "is not valid JSON");
  bool tooDeep = false;
  Json json = Json::parse(
      text.begin(), text.end(),
      [&tooDeep](int depth, Json::parse_event_t, Json&) {
        if (depth >= kMaxSettingsDepth) tooDeep = true;  // depth counts from 0
        return !tooDeep;
      },
      /*allow_exceptions=*/false);
  if (tooDeep) {
    return settingError(
        file, "", "is nested more than " + std::to_string(kMaxSettingsDepth) + " levels deep");
  }
  if (json.is_discarded()) return settingError(file, "", "is not valid JSON");
  if (!json.is_object()) return settingError(file, "", "is not a JSON object");
  return json;
}

}  // namespace

struct DeviceSettings::Values {
  Json json;
};

ErrorOr<DeviceSettings> DeviceSettings::parse(std::string_view text, std::string file) {
  auto values = std::make_shared<Values>();
  values->json = TRY(parseSettingsObject(text, file));
  return DeviceSettings(std::move(values), std::move(file));
}

namespace {

// One setting: the fallback when absent, an error naming the key when it holds another kind of
// value.
template <typename T>
ErrorOr<T> readSetting(const Json& settings, const std::string& file, std::string_view key,
                       T fallback, bool (Json::*hasKind)() const noexcept,
                       std::string_view kindText) {
  auto it = settings.find(key);
  if (it == settings.end()) return fallback;
  if (!((*it).*hasKind)()) return settingError(file, key, kindText);
  return it->get<T>();
}

}  // namespace

ErrorOr<std::string> DeviceSettings::string(std::string_view key, std::string_view fallback) const {
  return readSetting(values_->json, file_, key, std::string(fallback), &Json::is_string,
                     "must be a string");
}

ErrorOr<double> DeviceSettings::number(std::string_view key, double fallback) const {
  auto value =
      TRY(readSetting(values_->json, file_, key, fallback, &Json::is_number, "must be a number"));
  if (!std::isfinite(value)) return settingError(file_, key, "must be a finite number");
  return value;
}

ErrorOr<long> DeviceSettings::count(std::string_view key, long fallback) const {
  double value = TRY(number(key, static_cast<double>(fallback)));
  if (!(value >= 0) || value != std::floor(value) || value > 1e9) {
    return settingError(file_, key, "must be a whole number from 0 to 1000000000");
  }
  return static_cast<long>(value);
}

ErrorOr<bool> DeviceSettings::boolean(std::string_view key, bool fallback) const {
  return readSetting(values_->json, file_, key, fallback, &Json::is_boolean,
                     "must be true or false");
}

ErrorOr<OperatingSystemVersion> DeviceSettings::osVersion() const {
  std::string text = TRY(string("osVersion", foundation::kDefaultSystemVersion.text()));
  auto version = OperatingSystemVersion::parse(text);
  if (!version) {
    return settingError(file_, "osVersion",
                        "must be a version such as \"26.0\" or \"16.2.1\", not " + shown(text));
  }
  return *version;
}

namespace {
ErrorOr<double> screenSize(const DeviceSettings& settings, const std::string& file,
                           std::string_view key, double fallback) {
  double points = TRY(settings.number(key, fallback));
  if (!(points > 0)) return settingError(file, key, "must be a number of points above 0");
  return points;
}
}  // namespace

ErrorOr<double> DeviceSettings::screenWidth() const {
  return screenSize(*this, file_, "screenWidth", kDefaultScreenWidth);
}
ErrorOr<double> DeviceSettings::screenHeight() const {
  return screenSize(*this, file_, "screenHeight", kDefaultScreenHeight);
}

ErrorOr<ColorScheme> DeviceSettings::colorScheme() const {
  std::string name = TRY(oneOf("colorScheme", "light", {"light", "dark"}));
  return name == "dark" ? ColorScheme::dark : ColorScheme::light;
}

ErrorOr<std::string> DeviceSettings::oneOf(std::string_view key, std::string_view fallback,
                                           const std::vector<std::string_view>& allowed) const {
  std::string name = TRY(string(key, fallback));
  std::string names;
  size_t i = 0;
  for (std::string_view each : allowed) {
    if (name == each) return name;
    names += std::string(i == 0 ? "" : i + 1 == allowed.size() ? " or " : ", ") + shown(each);
    ++i;
  }
  return settingError(file_, key, "must be " + names + ", not " + shown(name));
}

ErrorOr<double> DeviceSettings::iCloudDownloadSeconds() const {
  double seconds = TRY(number("iCloudDownloadSeconds", 1));
  if (!(seconds >= 0)) {
    return settingError(file_, "iCloudDownloadSeconds",
                        "must be a number of seconds of at least 0");
  }
  return seconds;
}

ErrorOr<std::string> DeviceSettings::cloudKitDirectory() const {
  std::string folder = TRY(string("cloudKitDirectory", "cloudkit"));
  if (foundation::holdsRawNul(folder)) {
    return settingError(file_, "cloudKitDirectory",
                        "must be a folder name without a NUL character");
  }
  return folder.empty() ? std::string("cloudkit") : folder;
}

ErrorOr<void> DeviceSettings::check() const {
  TRY(osVersion());
  TRY(screenWidth());
  TRY(screenHeight());
  TRY(boolean("liveActivitiesEnabled", true));
  TRY(count("maxLiveActivities", 5));
  TRY(colorScheme());
  TRY(boolean("iCloudAccount", true));
  TRY(boolean("iCloudContainer", true));
  TRY(iCloudDownloadSeconds());
  TRY(boolean("network", true));
  TRY(cloudKitDirectory());
  TRY(boolean("highContrast", false));
  TRY(oneOf("alarmAuthorization", "notDetermined", {"notDetermined", "denied", "authorized"}));
  TRY(oneOf("alarmAuthorizationAnswer", "authorized", {"authorized", "denied"}));
  TRY(count("maxAlarms", 64));
  return {};
}

Device& Device::current() {
  static Device device;
  return device;
}

void Device::select(std::string directory) {
  std::lock_guard lock(mutex());
  selected() = std::move(directory);
}

std::string Device::directory() const {
  std::lock_guard lock(mutex());
  if (!selected().empty()) return selected();
  if (const char* fromEnvironment = std::getenv("KOURTLY_DEVICE");
      fromEnvironment && *fromEnvironment) {
    return fromEnvironment;
  }
  return ".kourtly-device";
}

std::string Device::pathFor(std::string_view name) const {
  std::filesystem::path dir = directory();
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  return (dir / name).string();
}

ErrorOr<DeviceSettings> Device::settings() const {
  std::string file = settingsFile(directory());
  auto text = TRY(readSettingsText(file));
  return DeviceSettings::parse(text ? *text : std::string_view("{}"), file);
}

ErrorOr<long> Device::countSetting(std::string_view key, long fallback) const {
  return TRY(settings()).count(key, fallback);
}

ErrorOr<bool> Device::boolSetting(std::string_view key, bool fallback) const {
  return TRY(settings()).boolean(key, fallback);
}

ErrorOr<std::string> Device::oneOfSetting(std::string_view key, std::string_view fallback,
                                          const std::vector<std::string_view>& allowed) const {
  return TRY(settings()).oneOf(key, fallback, allowed);
}

namespace {

Error folderError(const std::string& directory, std::string_view what) {
  return Error(kDeviceErrorDomain, DeviceError::invalidFolder,
               "device folder " + directory + ": " + std::string(what));
}

// The device folder, or the nearest folder above it that exists when it is missing, must be a
// folder outside /proc. Opened once; its type and file system are judged on the descriptor.
ErrorOr<void> checkFolder(const std::string& directory) {
  std::filesystem::path at = std::filesystem::absolute(directory).lexically_normal();
  for (;;) {
    foundation::Descriptor fd(::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() >= 0) {
      struct statfs system;
      bool inProc = ::fstatfs(fd.get(), &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
      if (inProc) return folderError(directory, "lies in /proc, where nothing can be kept");
      return {};
    }
    if (errno == ENOTDIR) return folderError(directory, "is not a folder");
    if (errno != ENOENT) {
      return folderError(directory, std::string("cannot be opened: ") + std::strerror(errno));
    }
    if (at == at.root_path()) return {};
    at = at.parent_path();
  }
}

}  // namespace

ErrorOr<void> Device::checkSettings() const {
  TRY(checkFolder(directory()));
  return TRY(settings()).check();
}

void Device::reportBrokenSetting(std::string_view component, const Error& error) {
  static auto* reported = new std::set<std::string>;
  {
    std::lock_guard lock(mutex());
    if (!reported->insert(error.debugDescription()).second) return;
  }
  foundation::reportDiagnostic(component, error.debugDescription());
}

ErrorOr<OperatingSystemVersion> Device::osVersion() const { return TRY(settings()).osVersion(); }
ErrorOr<double> Device::screenWidth() const { return TRY(settings()).screenWidth(); }
ErrorOr<double> Device::screenHeight() const { return TRY(settings()).screenHeight(); }
ErrorOr<ColorScheme> Device::colorScheme() const { return TRY(settings()).colorScheme(); }
ErrorOr<double> Device::iCloudDownloadSeconds() const {
  return TRY(settings()).iCloudDownloadSeconds();
}

namespace {

// Holds the device's settings lock, an exclusive flock on "device.json.lock" beside the file,
// while it lives. The lock holds across processes and is let go when its holder ends, however it
// ends; the lock file itself stays.
class SettingsLock {
 public:
  static ErrorOr<SettingsLock> acquire(const std::string& file) {
    std::string path = file + ".lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      return settingError(file, "", "cannot be locked: " + path + ": " + std::strerror(errno));
    }
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return settingError(file, "", "cannot be locked: " + path + ": " + std::strerror(error));
    }
    return SettingsLock(fd);
  }
  SettingsLock(SettingsLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  SettingsLock& operator=(SettingsLock&&) = delete;
  ~SettingsLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor lets the lock go
  }

 private:
  explicit SettingsLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace

ErrorOr<void> Device::writeSetting(std::string_view key, std::string_view jsonValue) {
  std::string file = pathFor("device.json");
  Json value = foundation::parseJSONText<Json>(jsonValue);
  if (value.is_discarded()) return settingError(file, key, "value is not valid JSON");
  // Read, change and write under the settings lock, so no change of another thread or process
  // is lost between the read and the write. Readers take no lock: the file is replaced whole.
  // The durable write first removes the temporary files of device.json that a writer killed
  // midway left beside it.
  auto lock = TRY(SettingsLock::acquire(file));
  auto text = TRY(readSettingsText(file));
  Json settings = TRY(parseSettingsObject(text ? *text : std::string_view("{}"), file));
  settings[std::string(key)] = value;
  auto written = foundation::replaceFileDurably(file, settings.dump(2) + "\n");
  if (!written) {
    return settingError(file, "",
                        std::string("cannot be written: ") + std::strerror(written.error()));
  }
  return {};
}

namespace {
// ProcessInfo reads the running system's version from the device.
OperatingSystemVersion runningSystemVersion() {
  auto version = Device::current().osVersion();
  if (!version) {
    // A device whose setting is broken is reported; no version is guessed. Version 0 is below
    // every feature's minimum, so each call that asks answers its fallback.
    Device::reportBrokenSetting("Device", version.error());
    return OperatingSystemVersion{0, 0, 0};
  }
  return *version;
}
const bool versionSourceInstalled =
    (foundation::ProcessInfo::setOperatingSystemVersionSource(&runningSystemVersion), true);
}  // namespace

}  // namespace device
