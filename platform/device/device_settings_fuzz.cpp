// Fuzzes the reading of device.json: any text either reads as settings whose typed reads answer
// a value within their rules or a clear error naming the file (and the key), or is refused with
// an error naming the file. Never a crash, never a value outside its rule.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/device/device.h"

namespace {

constexpr std::string_view kFile = "/fuzz/device.json";

void mustName(const foundation::Error& error, std::string_view key) {
  const std::string& text = error.localizedDescription();
  if (text.find(kFile) == std::string::npos) std::abort();
  if (!key.empty() && text.find("\"" + std::string(key) + "\"") == std::string::npos) std::abort();
}

template <typename T, typename Check>
void read(const foundation::ErrorOr<T>& value, std::string_view key, Check check) {
  if (!value) return mustName(value.error(), key);
  if (!check(*value)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto settings = device::DeviceSettings::parse(text, std::string(kFile));
  if (!settings) {
    mustName(settings.error(), "");
    return 0;
  }
  // JSON text never holds a raw NUL byte.
  if (text.find('\0') != std::string_view::npos) std::abort();
  if (auto checked = settings->check(); !checked) mustName(checked.error(), "");
  auto any = [](const auto&) { return true; };
  auto positive = [](double points) { return std::isfinite(points) && points > 0; };
  read(settings->osVersion(), "osVersion", any);
  read(settings->screenWidth(), "screenWidth", positive);
  read(settings->screenHeight(), "screenHeight", positive);
  read(settings->colorScheme(), "colorScheme", any);
  read(settings->boolean("liveActivitiesEnabled", true), "liveActivitiesEnabled", any);
  read(settings->number("maxLiveActivities", 5), "maxLiveActivities",
       [](double n) { return std::isfinite(n); });
  read(settings->string("osVersion", foundation::kDefaultSystemVersion.text()), "osVersion", any);
  return 0;
}
