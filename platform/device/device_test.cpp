#include "platform/device/device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/device/test_support.h"

using device::Device;
using device::OperatingSystemVersion;

using device::testing::DeviceTest;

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

TEST_F(DeviceTest, DefaultsAndSettings) {
  std::string dir = deviceFolder().string();
  auto& d = Device::current();
  EXPECT_EQ(d.osVersion().value(), (OperatingSystemVersion{26, 0, 0}));
  EXPECT_EQ(d.screenWidth().value(), 393);
  EXPECT_EQ(d.screenHeight().value(), 852);
  std::ofstream(dir + "/device.json") << R"({"osVersion":"16.2.1","screenWidth":430})";
  EXPECT_EQ(d.osVersion().value(), (OperatingSystemVersion{16, 2, 1}));
  EXPECT_EQ(d.screenWidth().value(), 430);
  EXPECT_TRUE(d.boolSetting("liveActivitiesEnabled", true).value());
}

TEST_F(DeviceTest, BrokenSettingsAreClearErrors) {
  std::string dir = deviceFolder().string();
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

TEST_F(DeviceTest, SettingsOfTheWrongKindAreErrorsNamingFileAndKey) {
  std::string dir = deviceFolder().string();
  auto& d = Device::current();
  EXPECT_EQ(d.colorScheme().value(), device::ColorScheme::light);
  struct Case {
    const char* json;
    const char* key;
  } cases[] = {
      {R"({"colorScheme":1})", "colorScheme"},      {R"({"colorScheme":"blue"})", "colorScheme"},
      {R"({"screenWidth":"wide"})", "screenWidth"}, {R"({"screenWidth":-5})", "screenWidth"},
      {R"({"screenHeight":0})", "screenHeight"},
  };
  for (const auto& c : cases) {
    std::ofstream(dir + "/device.json", std::ios::trunc) << c.json;
    auto settings = d.settings().value();
    auto failed = std::string(c.key) == "colorScheme"   ? settings.colorScheme().error()
                  : std::string(c.key) == "screenWidth" ? settings.screenWidth().error()
                                                        : settings.screenHeight().error();
    EXPECT_NE(failed.localizedDescription().find(std::string("\"") + c.key + "\""),
              std::string::npos)
        << c.json << ": " << failed.localizedDescription();
    EXPECT_NE(failed.localizedDescription().find(dir + "/device.json"), std::string::npos);
  }
  std::ofstream(dir + "/device.json", std::ios::trunc) << R"({"colorScheme":"dark"})";
  EXPECT_EQ(d.colorScheme().value(), device::ColorScheme::dark);
}

// A limit such as "maxAlarms" is a whole number of at least 0; anything else names the key.
TEST_F(DeviceTest, CountsAreWholeNumbersOfAtLeastZero) {
  std::string file = deviceFolder().string() + "/device.json";
  auto& d = Device::current();
  EXPECT_EQ(d.countSetting("maxAlarms", 64).value(), 64);
  for (const char* good : {"0", "2", "2.0"}) {
    std::ofstream(file, std::ios::trunc) << R"({"maxAlarms":)" << good << "}";
    EXPECT_EQ(d.countSetting("maxAlarms", 64).value(), std::stol(good)) << good;
  }
  for (const char* bad : {"2.5", "-1", "1e10", "\"many\"", "null"}) {
    std::ofstream(file, std::ios::trunc) << R"({"maxAlarms":)" << bad << "}";
    auto count = d.countSetting("maxAlarms", 64);
    ASSERT_FALSE(count.has_value()) << bad;
    EXPECT_NE(count.error().localizedDescription().find(file + ": \"maxAlarms\""),
              std::string::npos)
        << bad << ": " << count.error().localizedDescription();
  }
}

TEST_F(DeviceTest, AFileThatCannotBeReadIsAnErrorNotTheDefaults) {
  std::string dir = deviceFolder().string();
  std::string file = dir + "/device.json";
  auto& d = Device::current();
  auto failure = [&] {
    auto version = d.osVersion();
    return version ? std::string("(read)") : version.error().localizedDescription();
  };
  std::filesystem::create_symlink(file, file);  // a link to itself: a loop
  EXPECT_NE(failure().find(file + ": cannot be read: "), std::string::npos) << failure();
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  EXPECT_EQ(failure(), "device settings " + file + ": is a directory, not a file");
  std::filesystem::remove(file);
  std::ofstream(file) << std::string(1024 * 1024 + 1, ' ') << "{}";
  EXPECT_EQ(failure(), "device settings " + file + ": is larger than 1 MiB");
  std::ofstream(file, std::ios::trunc) << std::string(65, '[') << std::string(65, ']');
  EXPECT_EQ(failure(), "device settings " + file + ": is nested more than 64 levels deep");
  // A link to nowhere is no file: the defaults.
  std::filesystem::remove(file);
  std::filesystem::create_symlink(dir + "/absent.json", file);
  EXPECT_EQ(d.osVersion().value(), (OperatingSystemVersion{26, 0, 0}));
}
