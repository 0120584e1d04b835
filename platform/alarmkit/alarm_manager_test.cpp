/*
 * Drives the alarm service against device settings written through the fixture's setting() and a
 * clock fixed at 1'800'000'000 seconds. It covers authorization requests and their kept answers,
 * broken device settings, each refusal of schedule, and an alarm's path from countdown to alerting
 * to removal. Settings are written before the call that reads them, and advanceForTesting moves
 * the clock across fire times. Scheduled alarms are read back through alarms() and through
 * storedAlarmForTesting, which shows the coded attributes as JSON text.
 */
#include "platform/alarmkit/alarm_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/device/device.h"
#include "platform/device/test_support.h"
#include "platform/foundation/clock.h"

namespace alarmkit {
namespace {

using foundation::UUID;
using State = AlarmManager::AuthorizationState;

// Metadata with no content that meets the AlarmMetadata concept. encode opens a keyed container
// and writes no key, so a present value codes as an empty JSON object. decode ignores its input
// and hash feeds nothing, so any two values are equal and hash alike.
struct NoMetadata {
  foundation::ErrorOr<void> encode(foundation::Encoder& encoder) const {
    encoder.keyedContainer();
    return {};
  }
  static foundation::ErrorOr<NoMetadata> decode(foundation::Decoder&) { return NoMetadata{}; }
  bool operator==(const NoMetadata&) const = default;
  void hash(foundation::Hasher&) const {}
};

// Builds the configuration most tests schedule: a "Tea" alert with a white Stop button, blue tint
// and the default sound. Metadata defaults to absent, which is stored as JSON null.
AlarmConfiguration<NoMetadata> timer(double seconds, std::optional<NoMetadata> metadata = {}) {
  AlarmButton stop{foundation::LocalizedStringResource("Stop"), ui::Color::white(),
                   "checkmark.circle.fill"};
  AlarmPresentation presentation{{foundation::LocalizedStringResource("Tea"), stop, std::nullopt}};
  return AlarmConfiguration<NoMetadata>::timer(
      seconds, {presentation, metadata, ui::Color::blue()},
      activitykit::AlertConfiguration::AlertSound::defaultSound());
}

class AlarmManagerTest : public device::testing::DeviceTest {
 protected:
  void SetUp() override {
    device::testing::DeviceTest::SetUp();
    // Fixing the clock makes fire times exact: a 90-second timer scheduled now is stored with
    // firesAt 1'800'000'000 + 90 = 1'800'000'090.
    foundation::Clock::fixForTesting(foundation::Date::fromTimeIntervalSince1970(1'800'000'000));
  }
  void TearDown() override { foundation::Clock::useSystemClockForTesting(); }
  // Gives the scheduled identifiers as text, in the order alarms() answers them, which is the
  // order they were scheduled.
  static std::vector<std::string> ids() {
    std::vector<std::string> result;
    auto alarms = AlarmManager::shared().alarms();
    for (const auto& alarm : alarms.value()) result.push_back(alarm.id.uuidString());
    return result;
  }

  AlarmManager& manager = AlarmManager::shared();
};

TEST_F(AlarmManagerTest, RequestAsksOnceWhenNotDeterminedAndKeepsTheAnswer) {
  // With no state, the request asks and takes the answer, and an absent answer comes out as
  // authorized. With a state already set, the answer is ignored and the state is kept, as the
  // denied-then-authorized case shows.
  const struct {
    const char* state;   // "alarmAuthorization" before (none: absent)
    const char* answer;  // "alarmAuthorizationAnswer" (none: absent)
    State before, answered;
  } cases[] = {
      {nullptr, nullptr, State::notDetermined, State::authorized},
      {nullptr, "\"denied\"", State::notDetermined, State::denied},
      {"\"denied\"", "\"authorized\"", State::denied, State::denied},
      {"\"authorized\"", "\"denied\"", State::authorized, State::authorized},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.state ? c.state : "-") + " / " + (c.answer ? c.answer : "-"));
    // Clearing the device folder drops what the previous case wrote, including the state its
    // request kept. Each case then starts from only the settings it sets below.
    std::filesystem::remove_all(deviceFolder());
    if (c.state) setting("alarmAuthorization", c.state);
    if (c.answer) setting("alarmAuthorizationAnswer", c.answer);
    EXPECT_EQ(manager.authorizationState(), c.before);
    auto answered = manager.requestAuthorization();
    ASSERT_TRUE(answered) << answered.error().localizedDescription();
    EXPECT_EQ(*answered, c.answered);
    EXPECT_EQ(manager.authorizationState(), c.answered);
  }
}

TEST_F(AlarmManagerTest, BrokenSettingsFailTheRequestAndReadAsUnknown) {
  // Each request that reads a broken answer fails naming it; it is reported once.
  setting("alarmAuthorizationAnswer", "\"notDetermined\"");
  ::testing::internal::CaptureStderr();
  // Both requests fail, yet standard error gets one line, because the broken answer is reported
  // only the first time it is read.
  auto answered = manager.requestAuthorization();
  auto again = manager.requestAuthorization();
  std::string errors = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(answered);
  EXPECT_FALSE(again);
  EXPECT_EQ(answered.error().domain(), kAlarmErrorDomain);
  EXPECT_NE(answered.error().localizedDescription().find(
                "\"alarmAuthorizationAnswer\": must be \"authorized\" or \"denied\", not "
                "\"notDetermined\""),
            std::string::npos)
      << answered.error().localizedDescription();
  EXPECT_EQ(errors.find("AlarmKit: device settings "), 0u) << errors;
  EXPECT_NE(errors.find("\"alarmAuthorizationAnswer\""), std::string::npos) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_EQ(manager.authorizationState(), State::notDetermined);  // nothing was kept

  // Nothing is guessed: a broken state fails the request and the schedule and is unknown. It is
  // reported once, by whichever call reads it first.
  setting("alarmAuthorization", "true");
  ::testing::internal::CaptureStderr();
  // The first request reads the broken state and reports it. The schedule and the second request
  // fail on the same setting without another line, and the state then reads as unknown.
  bool requested = manager.requestAuthorization().has_value();
  bool scheduled = manager.schedule(UUID(), timer(60)).has_value();
  bool requestedAgain = manager.requestAuthorization().has_value();
  State state = manager.authorizationState();
  errors = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(requested);
  EXPECT_FALSE(scheduled);
  EXPECT_FALSE(requestedAgain);
  EXPECT_EQ(state, State::unknown);
  EXPECT_EQ(errors.find("AlarmKit: device settings "), 0u) << errors;
  EXPECT_NE(errors.find("\"alarmAuthorization\": must be a string"), std::string::npos) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;

  // A broken maximum fails the schedule that reads it.
  setting("alarmAuthorization", "\"authorized\"");
  // The state was made valid first, so only the negative maximum can refuse this schedule. The
  // empty list afterwards shows that nothing was stored.
  setting("maxAlarms", "-1");
  auto refused = manager.schedule(UUID(), timer(60));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().localizedDescription().find("\"maxAlarms\""), std::string::npos)
      << refused.error().localizedDescription();
  EXPECT_TRUE(manager.alarms().value().empty());
}

TEST_F(AlarmManagerTest, ScheduleRefusesWithoutAuthorizationBeyondTheMaximumAndTakenIdentifiers) {
  // Answers the refusal's description, or an empty text when the schedule succeeded, so an
  // unexpected success fails both expectations.
  auto refusal = [&](const foundation::ErrorOr<Alarm>& scheduled) {
    EXPECT_FALSE(scheduled);
    return scheduled ? std::string() : scheduled.error().localizedDescription();
  };
  for (const char* state : {"\"notDetermined\"", "\"denied\""}) {
    setting("alarmAuthorization", state);
    EXPECT_EQ(refusal(manager.schedule(UUID(), timer(60))),
              "The app is not authorized to schedule alarms");
  }
  setting("alarmAuthorization", "\"authorized\"");
  setting("maxAlarms", "2");
  UUID first;
  ASSERT_TRUE(manager.schedule(first, timer(60)));
  // The reused identifier is refused as taken while only one of the two allowed alarms exists, so
  // the limit cannot be what refuses it.
  EXPECT_EQ(refusal(manager.schedule(first, timer(30))),
            "An alarm with the identifier " + first.uuidString() + " is already scheduled");
  ASSERT_TRUE(manager.schedule(UUID(), timer(60)));
  // With two alarms scheduled, a third with a new identifier is refused by the maximum of 2.
  EXPECT_EQ(refusal(manager.schedule(UUID(), timer(60))),
            "The app already has its maximum of 2 alarms scheduled");
  // Each pass cancels first so only one alarm is left, which keeps the limit out of the way and
  // makes the bad countdown the refusal. Scheduling first again restores two alarms for the next
  // pass and for the final count.
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
    ASSERT_TRUE(manager.cancel(first));
    EXPECT_EQ(refusal(manager.schedule(UUID(), timer(bad))),
              "The countdown of an alarm must be a finite positive number of seconds");
    ASSERT_TRUE(manager.schedule(first, timer(60)));
  }
  EXPECT_EQ(ids().size(), 2u);
}

TEST_F(AlarmManagerTest, AnAlarmCountsDownAlertsByTheClockAndEndsWhenStoppedOrCancelled) {
  setting("alarmAuthorization", "\"authorized\"");
  UUID tea, eggs;
  auto scheduled = manager.schedule(tea, timer(90));
  ASSERT_TRUE(scheduled);
  EXPECT_EQ(scheduled->id, tea);
  EXPECT_EQ(scheduled->state, Alarm::State::countdown);
  // A 0.5-second countdown with metadata present: it alerts after the first clock step, and its
  // metadata is stored as an empty object.
  ASSERT_TRUE(manager.schedule(eggs, timer(0.5, NoMetadata{})));

  // What the service keeps: the whole configuration, in coded form.
  auto stored = storedAlarmForTesting(tea);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->alarm.countdownDuration, 90);
  EXPECT_EQ(stored->firesAt, 1'800'000'090);
  EXPECT_EQ(stored->alarm.sound, "default");
  // The stored type is the text detail::metadataTypeName makes from typeid of the metadata type,
  // here this file's anonymous-namespace type.
  EXPECT_EQ(stored->alarm.metadataType, "alarmkit::(anonymous namespace)::NoMetadata");
  EXPECT_EQ(nlohmann::json::parse(stored->alarm.attributes), nlohmann::json::parse(R"({
    "presentation": {"alert": {"title": "Tea", "stopButton": {"text": "Stop",
      "textColor": {"name": "white"}, "systemImageName": "checkmark.circle.fill"}}},
    "metadata": null, "tintColor": {"name": "blue"}})"));
  EXPECT_EQ(nlohmann::json::parse(storedAlarmForTesting(eggs)->alarm.attributes)["metadata"],
            nlohmann::json::object());

  // Gives the states in schedule order: tea first, then eggs.
  auto states = [&] {
    std::vector<Alarm::State> result;
    auto alarms = manager.alarms();
    for (const auto& alarm : alarms.value()) result.push_back(alarm.state);
    return result;
  };
  EXPECT_EQ(states(), (std::vector{Alarm::State::countdown, Alarm::State::countdown}));
  // Half a second reaches the eggs' fire time exactly, at 1'800'000'000.5, and eggs already alert,
  // so an alarm alerts from its fire time on. Tea waits until 1'800'000'090.
  foundation::Clock::advanceForTesting(0.5);
  EXPECT_EQ(states(), (std::vector{Alarm::State::countdown, Alarm::State::alerting}));
  // At 1'800'000'100.5 both fire times have passed.
  foundation::Clock::advanceForTesting(100);
  EXPECT_EQ(states(), (std::vector{Alarm::State::alerting, Alarm::State::alerting}));

  // Stopping an alerting alarm removes it from the list. A second stop and a cancel of the same
  // identifier then fail as not scheduled.
  ASSERT_TRUE(manager.stop(eggs));
  EXPECT_EQ(ids(), (std::vector<std::string>{tea.uuidString()}));
  auto again = manager.stop(eggs);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().localizedDescription(),
            "No alarm with the identifier " + eggs.uuidString() + " is scheduled");
  EXPECT_FALSE(manager.cancel(eggs));

  // Cancel removes an alarm that is alerting too, leaving none.
  ASSERT_TRUE(manager.cancel(tea));
  EXPECT_TRUE(ids().empty());
}

// A text that is not UTF-8 (a lone surrogate from a script, carried as WTF-8) is kept with
// U+FFFD in its place; coding it never fails the schedule.
TEST_F(AlarmManagerTest, TextsThatAreNotUTF8AreKeptWithReplacementCharacters) {
  setting("alarmAuthorization", "\"authorized\"");
  const std::string lone = "R\xED\xA0\x80";
  AlarmButton stop{foundation::LocalizedStringResource(lone), ui::Color::white(), "x\xFF"};
  AlarmPresentation presentation{{foundation::LocalizedStringResource(lone), stop, std::nullopt}};
  UUID id;
  ASSERT_TRUE(
      manager.schedule(id, AlarmConfiguration<NoMetadata>::timer(
                               60, {presentation, std::nullopt, ui::Color::blue()},
                               activitykit::AlertConfiguration::AlertSound::defaultSound())));
  // The stored attributes parse as JSON, so coding replaced the bad bytes rather than failing. The
  // title, the button text and the image name each carry U+FFFD where those bytes were.
  auto attributes = nlohmann::json::parse(storedAlarmForTesting(id)->alarm.attributes);
  EXPECT_EQ(attributes["presentation"]["alert"]["title"], "R\uFFFD");
  EXPECT_EQ(attributes["presentation"]["alert"]["stopButton"]["text"], "R\uFFFD");
  EXPECT_EQ(attributes["presentation"]["alert"]["stopButton"]["systemImageName"], "x\uFFFD");
}

}  // namespace
}  // namespace alarmkit
