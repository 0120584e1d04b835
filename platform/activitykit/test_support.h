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
#include "platform/device/test_support.h"
#include "platform/dispatch/dispatch.h"

namespace activitykit::testing {

// Its content state codes "title" and "points". The attributes themselves open a container with no
// keys and write nothing, so every ScoreAttributes value codes the same way.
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
      // A missing or mistyped key fails decode through TRY, before any later key is read.
      auto c = TRY(decoder.container<CodingKeys>());
      ContentState state;
      state.title = TRY(c.decode<std::string>(CodingKeys::title));
      state.points = TRY(c.decode<int64_t>(CodingKeys::points));
      return state;
    }
    // Defaulted equality lets tests compare decoded states with the ones they sent.
    bool operator==(const ContentState&) const = default;
  };
  foundation::ErrorOr<void> encode(foundation::Encoder& encoder) const {
    encoder.container<CodingKeys>();
    return {};
  }
};

// A second attributes type with a one-field state, for tests that mix activity types.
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

// The key enums of the attributes have no cases, so these overloads only give each key type a
// stringValue to resolve to.
inline std::string_view stringValue(ScoreAttributes::CodingKeys) { return {}; }
inline std::string_view stringValue(LapAttributes::CodingKeys) { return {}; }
inline std::string_view stringValue(ScoreAttributes::ContentState::CodingKeys key) {
  // Any key other than title maps to "points"; with two cases this covers both.
  return key == ScoreAttributes::ContentState::CodingKeys::title ? "title" : "points";
}
inline std::string_view stringValue(LapAttributes::ContentState::CodingKeys) { return "lap"; }

using Score = Activity<ScoreAttributes>;
using Lap = Activity<LapAttributes>;

// The content's other two members are given std::nullopt and 0.
inline ActivityContent<ScoreAttributes::ContentState> score(std::string title, int64_t points) {
  return {{std::move(title), points}, std::nullopt, 0};
}

// A fresh device folder named after the running test; drawing is off unless a test turns it on.
class DeviceTest : public device::testing::DeviceTest {
 protected:
  void SetUp() override {
    device::testing::DeviceTest::SetUp();
    // Each test starts with the empty extension program; tests that draw set their own.
    setExtensionProgramForTesting("");
  }
  void TearDown() override {
    // Queued dispatch work runs before the wait for pending drawings, so drawings that this work
    // starts are waited for too. The program override is cleared only after both waits.
    dispatch::waitUntilIdle();
    waitForPendingDrawings();
    setExtensionProgramForTesting(std::nullopt);
  }
  // Lives inside the test's fresh device folder, so each test starts with no stored activities.
  std::string storePath() const { return (deviceFolder() / "live_activities.sqlite").string(); }
};

}  // namespace activitykit::testing
