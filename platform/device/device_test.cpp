#include "platform/device/device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using device::Device;
using device::OperatingSystemVersion;

namespace {
std::string freshDevice(const char* name) {
  auto dir = std::filesystem::path(std::getenv("KOURTLY_TEST_TMP") ? std::getenv("KOURTLY_TEST_TMP") : "/tmp") / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  Device::select(dir.string());
  return dir.string();
}
}  // namespace

TEST(OperatingSystemVersion, ComparesAsThePlatform) {
  auto v = [](const char* t) { return OperatingSystemVersion::parse(t).value(); };
  EXPECT_EQ(v("16.2"), v("16.2.0"));
  EXPECT_GT(v("16.10"), v("16.9"));
  EXPECT_GE(v("16.2.1"), v("16.2"));
  EXPECT_LT(v("16.1.9"), v("16.2"));
  EXPECT_GE(v("26"), v("18.0.0"));
  for (const char* bad : {"", "16.", "x", "16.2.1.4", "-1", "16 .2"}) {
    EXPECT_FALSE(OperatingSystemVersion::parse(bad).has_value()) << bad;
  }
}

TEST(Device, DefaultsAndSettings) {
  std::string dir = freshDevice("device-defaults");
  auto& d = Device::current();
  EXPECT_EQ(d.osVersion().value(), (OperatingSystemVersion{26, 0, 0}));
  EXPECT_EQ(d.screenWidth().value(), 393);
  EXPECT_EQ(d.screenHeight().value(), 852);
  std::ofstream(dir + "/device.json") << R"({"osVersion":"16.2.1","screenWidth":430})";
  EXPECT_EQ(d.osVersion().value(), (OperatingSystemVersion{16, 2, 1}));
  EXPECT_EQ(d.screenWidth().value(), 430);
  EXPECT_TRUE(d.boolSetting("liveActivitiesEnabled", true).value());
}

TEST(Device, BrokenSettingsAreClearErrors) {
  std::string dir = freshDevice("device-broken");
  auto& d = Device::current();
  std::ofstream(dir + "/device.json") << R"({"osVersion":18,"screenWidth":"wide"})";
  auto version = d.osVersion();
  ASSERT_FALSE(version.has_value());
  EXPECT_NE(version.error().localizedDescription().find("\"osVersion\""), std::string::npos);
  EXPECT_NE(version.error().localizedDescription().find("device.json"), std::string::npos);
  EXPECT_FALSE(d.screenWidth().has_value());
  std::ofstream(dir + "/device.json", std::ios::trunc) << R"({"osVersion":"eighteen"})";
  EXPECT_FALSE(d.osVersion().has_value());
  std::ofstream(dir + "/device.json", std::ios::trunc) << "{not json";
  auto broken = d.screenHeight();
  ASSERT_FALSE(broken.has_value());
  EXPECT_NE(broken.error().localizedDescription().find("not valid JSON"), std::string::npos);
}
