#include "platform/device/device.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/foundation/process_info.h"

namespace device {

using foundation::Error;
using foundation::ErrorOr;
using Json = nlohmann::ordered_json;

namespace {

std::mutex& mutex() {
  static auto* m = new std::mutex;
  return *m;
}

std::string& selected() {
  static auto* directory = new std::string;
  return *directory;
}

Error settingError(const std::string& file, std::string_view key, std::string_view what) {
  std::string text = "device settings " + file;
  if (!key.empty()) text += ": \"" + std::string(key) + "\"";
  text += ": ";
  text += what;
  return Error("KourtlyDevice", DeviceError::invalidSetting, text);
}

// The settings object; an absent file is an empty object.
ErrorOr<Json> readSettings(const std::string& file) {
  std::ifstream in(file);
  if (!in) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return Json::object();
    return settingError(file, "", "cannot be read");
  }
  std::stringstream text;
  text << in.rdbuf();
  Json settings = Json::parse(text.str(), nullptr, false);
  if (settings.is_discarded()) return settingError(file, "", "is not valid JSON");
  if (!settings.is_object()) return settingError(file, "", "is not a JSON object");
  return settings;
}

}  // namespace

Device& Device::current() {
  static Device device;
  return device;
}

void Device::select(std::string directory) {
  std::lock_guard lock(mutex());
  selected() = std::move(directory);
}

void Device::selectFromArguments(int argc, char** argv) {
  // Without "--device", directory() falls back to $KOURTLY_DEVICE and then the default.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--device") == 0) {
      select(argv[i + 1]);
      return;
    }
  }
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

namespace {

// One setting of device.json: the fallback when absent, an error naming the key when it holds
// another kind of value.
template <typename T>
ErrorOr<T> readSetting(const std::string& directory, std::string_view key, T fallback,
                       bool (Json::*hasKind)() const noexcept, std::string_view kindText) {
  std::string file = (std::filesystem::path(directory) / "device.json").string();
  Json settings = TRY(readSettings(file));
  auto it = settings.find(key);
  if (it == settings.end()) return fallback;
  if (!((*it).*hasKind)()) return settingError(file, key, kindText);
  return it->get<T>();
}

}  // namespace

ErrorOr<std::string> Device::stringSetting(std::string_view key, std::string_view fallback) const {
  return readSetting(directory(), key, std::string(fallback), &Json::is_string, "must be a string");
}

ErrorOr<double> Device::numberSetting(std::string_view key, double fallback) const {
  return readSetting(directory(), key, fallback, &Json::is_number, "must be a number");
}

ErrorOr<bool> Device::boolSetting(std::string_view key, bool fallback) const {
  return readSetting(directory(), key, fallback, &Json::is_boolean, "must be true or false");
}

ErrorOr<OperatingSystemVersion> Device::osVersion() const {
  std::string text = TRY(stringSetting("osVersion", "26.0"));
  auto version = OperatingSystemVersion::parse(text);
  if (!version) {
    std::string file = (std::filesystem::path(directory()) / "device.json").string();
    return settingError(file, "osVersion",
                        "must be a version such as \"26.0\" or \"16.2.1\", not \"" + text + "\"");
  }
  return *version;
}

namespace {
// ProcessInfo reads the running system's version from the device.
OperatingSystemVersion runningSystemVersion() {
  auto version = Device::current().osVersion();
  if (!version) {
    // A device whose setting is broken is reported; the default version is answered rather
    // than the process stopped.
    std::fprintf(stderr, "device: %s\n", version.error().debugDescription().c_str());
    return OperatingSystemVersion{26, 0, 0};
  }
  return *version;
}
const bool versionSourceInstalled =
    (foundation::ProcessInfo::setOperatingSystemVersionSource(&runningSystemVersion), true);
}  // namespace

ErrorOr<double> Device::screenWidth() const { return numberSetting("screenWidth", 393); }
ErrorOr<double> Device::screenHeight() const { return numberSetting("screenHeight", 852); }

ErrorOr<void> Device::writeSetting(std::string_view key, std::string_view jsonValue) {
  std::string file = pathFor("device.json");
  Json value = Json::parse(jsonValue, nullptr, false);
  if (value.is_discarded()) return settingError(file, key, "value is not valid JSON");
  // One writer at a time in this process, so no change is lost between read and write.
  static auto* writing = new std::mutex;
  std::lock_guard lock(*writing);
  Json settings = TRY(readSettings(file));
  settings[std::string(key)] = value;
  std::string temporary = file + ".writing";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << settings.dump(2) << "\n";
    out.flush();
    if (!out) return settingError(file, "", "cannot be written");
  }
  std::error_code error;
  std::filesystem::rename(temporary, file, error);
  if (error) return settingError(file, "", "cannot be written: " + error.message());
  return {};
}

}  // namespace device
