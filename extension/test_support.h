// Test fixture of the extension's view tests: a device of its own whose system version a test
// sets, a fixed clock, and the extension's source folder as main bundle (for its asset catalog).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "extension/match_views.h"
#include "extension/timer_views.h"
#include "platform/device/device.h"
#include "platform/device/test_support.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/clock.h"
#include "platform/ui/test_support.h"
#include "platform/ui/view.h"

// A fixture built on DeviceTest that runs each test at system version 26.0, with a clock fixed at
// kNow and the main bundle set to the extension's source folder. Its helpers build match and timer
// contexts relative to that fixed moment.
class ExtensionTest : public device::testing::DeviceTest {
 public:
  static constexpr double kNow = 1'800'000'000;  // seconds since 1970

  void SetUp() override {
    DeviceTest::SetUp();
    // Runs after the base setup, so this version is the one in place when a test starts; tests
    // call setSystemVersion to change it.
    setSystemVersion("26.0");
    foundation::Bundle::setMainForTesting(KOURTLY_EXTENSION_SOURCE_DIR);
    // A fixed clock lets views that read the current date produce exact texts such as "1:30:00".
    foundation::Clock::fixForTesting(now());
  }
  // Puts the system clock back so no later test runs at the fixed moment.
  void TearDown() override { foundation::Clock::useSystemClockForTesting(); }

  static foundation::Date now() { return foundation::Date::fromTimeIntervalSince1970(kNow); }
  static void setSystemVersion(const std::string& version) {
    // setting takes a JSON value text, so the version is wrapped in quotes to become a JSON
    // string.
    setting("osVersion", "\"" + version + "\"");
  }

  // A one-hour match starting at kNow; the leaderboard is empty unless given.
  static KourtContext match(int64_t roundsPlayed, int64_t totalRounds,
                            std::vector<KourtAttributes::LeaderboardEntry> leaderboard = {}) {
    KourtContext context;
    context.state.startTime = now();
    context.state.endTime = now().addingTimeInterval(3600);
    context.state.title = "Club Night";
    context.state.roundsPlayed = roundsPlayed;
    context.state.totalRounds = totalRounds;
    context.state.widgetUrl = "kourtly://match/1";
    context.state.leaderboard = std::move(leaderboard);
    return context;
  }
  // The round ends secondsLeft after kNow: 0 ends it exactly now and a negative value puts the end
  // in the past.
  static TimerContext timer(double secondsLeft, int64_t roundNumber = 3) {
    TimerContext context;
    context.state.timerEndTime = now().addingTimeInterval(secondsLeft);
    context.state.roundNumber = roundNumber;
    context.state.tournamentName = "Winter Cup";
    context.state.widgetUrl = "kourtly://timer/1";
    return context;
  }

  static ui::EnvironmentValues scheme(ui::ColorScheme colorScheme) {
    ui::EnvironmentValues environment;
    environment.setColorScheme(colorScheme);
    return environment;
  }
};

// Font of an element as "textStyle/weight" (weight "-" when none), for compact assertions.
inline std::string fontOf(const ui::Element& element) {
  // Yields "none" without a font modifier and "(no textStyle)" when the style is absent. For
  // example, title2 with bold gives "title2/bold", and caption with no weight gives "caption/-".
  const ui::Modifier* font = element.modifier("font");
  if (!font) return "none";
  const ui::Value* textStyle = font->parameter("textStyle");
  const ui::Value* weight = font->parameter("weight");
  return (textStyle ? textStyle->asString() : "(no textStyle)") + "/" +
         (weight ? weight->asString() : "-");
}

inline bool isSecondary(const ui::Element& element) {
  const ui::Modifier* style = element.modifier("foregroundStyle");
  // Only a foregroundStyle whose style parameter reads "secondary" counts.
  const ui::Value* value = style ? style->parameter("style") : nullptr;
  return value && value->asString() == "secondary";
}

inline double frameValue(const ui::Element& element, const char* name) {
  const ui::Modifier* frame = element.modifier("frame");
  // -1 marks a missing frame or dimension. Tests compare against positive sizes, so a missing one
  // fails visibly.
  if (!frame || !frame->parameter(name)) return -1;
  return frame->parameter(name)->asNumber();
}

inline std::string colorName(const ui::Element& element, const char* modifier) {
  const ui::Modifier* m = element.modifier(modifier);
  if (!m) return "none";
  if (!m->parameter("color")) return "(no color)";
  const ui::Value& color = *m->parameter("color");
  std::string text = color.member("name") ? color.member("name")->asString() : "components";
  if (const ui::Value* opacity = color.member("opacity")) text += "@" + opacity->toText();
  return text;
}

// Whether any element of the tree carries the modifier.
inline bool anyModifier(const ui::Element& element, const char* name) {
  // Depth first, stopping at the first element found.
  if (element.modifier(name)) return true;
  for (const auto& child : element.children) {
    if (anyModifier(child, name)) return true;
  }
  return false;
}
