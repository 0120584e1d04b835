// A fixture for tests that need a device: each test gets a fresh, empty device folder inside
// its own test folder and selects it as the process's device. Fixtures that need more set-up
// derive from it and call its SetUp first. Used on the thread that runs the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

#include "platform/device/device.h"
#include "platform/foundation/test_support.h"

namespace device::testing {

// The device folder of a test run in `folder` (what freshTestFolder() answers): the device a
// test's own process selects, or the one it hands a program with "--device".
inline std::filesystem::path deviceFolderIn(const std::filesystem::path& folder) {
  return folder / "device";
}

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = foundation::testing::freshTestFolder();
    std::filesystem::create_directories(deviceFolder());
    Device::select(deviceFolder().string());
  }

  // Writes one setting (a JSON value) into the device's device.json; a failed write fails the
  // test.
  static void setting(std::string_view key, std::string_view json) {
    auto written = Device::current().writeSettingForTesting(key, json);
    ASSERT_TRUE(written.has_value()) << key << ": " << written.error().localizedDescription();
  }

  // The device's folder: "device" in the test's folder.
  std::filesystem::path deviceFolder() const { return deviceFolderIn(folder); }

  // The test's own folder, fresh for each test; tests keep their other files beside the device.
  std::filesystem::path folder;
};

}  // namespace device::testing
