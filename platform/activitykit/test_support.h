// Shared by the live-activity service's tests: two small attributes types of their own and a
// fresh device folder per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/activitykit/activity.h"
#include "platform/activitykit/activity_drawings.h"
#include "platform/device/device.h"
#include "platform/dispatch/dispatch.h"

namespace activitykit::testing {

struct ScoreAttributes {
  static constexpr std::string_view activityTypeName = "ScoreAttributes";
  enum class CodingKeys {};
  struct ContentState {
    std::string title;
    int64_t points = 0;
    enum class CodingKeys { title, points };

    foundation::ErrorOr<void> encode(foundation::Encoder& encoder) const {
      auto c = encoder.container<CodingKeys>();
      TRY(c.encode(title, CodingKeys::title));
      return c.encode(points, CodingKeys::points);
    }
    static foundation::ErrorOr<ContentState> decode(foundation::Decoder& decoder) {
      auto c = TRY(decoder.container<CodingKeys>());
      ContentState state;
      state.title = TRY(c.decode<std::string>(CodingKeys::title));
      state.points = TRY(c.decode<int64_t>(CodingKeys::points));
      return state;
    }
    bool operator==(const ContentState&) const = default;
  };
  foundation::ErrorOr<void> encode(foundation::Encoder& encoder) const {
    encoder.container<CodingKeys>();
    return {};
  }
};

struct LapAttributes {
  static constexpr std::string_view activityTypeName = "LapAttributes";
  enum class CodingKeys {};
  struct ContentState {
    int64_t lap = 0;
    enum class CodingKeys { lap };

    foundation::ErrorOr<void> encode(foundation::Encoder& encoder) const {
      return encoder.container<CodingKeys>().encode(lap, CodingKeys::lap);
    }
    static foundation::ErrorOr<ContentState> decode(foundation::Decoder& decoder) {
      auto c = TRY(decoder.container<CodingKeys>());
      return ContentState{TRY(c.decode<int64_t>(CodingKeys::lap))};
    }
  };
  foundation::ErrorOr<void> encode(foundation::Encoder& encoder) const {
    encoder.container<CodingKeys>();
    return {};
  }
};

inline std::string_view stringValue(ScoreAttributes::CodingKeys) { return {}; }
inline std::string_view stringValue(LapAttributes::CodingKeys) { return {}; }
inline std::string_view stringValue(ScoreAttributes::ContentState::CodingKeys key) {
  return key == ScoreAttributes::ContentState::CodingKeys::title ? "title" : "points";
}
inline std::string_view stringValue(LapAttributes::ContentState::CodingKeys) { return "lap"; }

using Score = Activity<ScoreAttributes>;
using Lap = Activity<LapAttributes>;

inline ActivityContent<ScoreAttributes::ContentState> score(std::string title, int64_t points) {
  return {{std::move(title), points}, std::nullopt, 0};
}

// A fresh device folder named after the running test; drawing is off unless a test turns it on.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const char* tmp = std::getenv("KOURTLY_TEST_TMP");
    folder = std::filesystem::path(tmp ? tmp : "/tmp") / "activitykit" /
             (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "device");
    device::Device::select((folder / "device").string());
    setExtensionProgramForTesting("");
  }
  void TearDown() override {
    dispatch::waitUntilIdle();
    waitForPendingDrawings();
    setExtensionProgramForTesting(std::nullopt);
  }
  void setting(std::string_view key, std::string_view json) {
    ASSERT_TRUE(device::Device::current().writeSettingForTesting(key, json).has_value());
  }
  std::string storePath() const { return (folder / "device" / "live_activities.sqlite").string(); }

  std::filesystem::path folder;
};

}  // namespace activitykit::testing
