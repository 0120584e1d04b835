// Shared by the module's tests: a fresh device folder per test, the module with its definition,
// valid parameter objects, and the log lines that calls write.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "modules/live-activity/live_activity_control_module.h"
#include "platform/activitykit/activity.h"
#include "platform/activitykit/activity_drawings.h"
#include "platform/device/device.h"
#include "platform/device/test_support.h"
#include "platform/dispatch/dispatch.h"
#include "records/live_activity_records.h"

namespace live_activity::testing {

using moduleframework::Value;
using moduleframework::ValueList;
using moduleframework::ValueMap;
using Matches = activitykit::Activity<KourtAttributes>;
using Timers = activitykit::Activity<TimerAttributes>;

// Every member passes its reader: whole times, whole counts, and two leaderboard entries that each
// carry a name and whole points. The title can be varied per test.
inline ValueMap matchParams(std::string title = "Club Night") {
  return {{"startTime", 600.0},
          {"endTime", 4200.0},
          {"title", std::move(title)},
          {"roundsPlayed", 3.0},
          {"totalRounds", 8.0},
          {"widgetUrl", "kourtly://match/1"},
          {"leaderboard", ValueList{ValueMap{{"name", "Ana"}, {"points", 12.0}},
                                    ValueMap{{"name", "Ben"}, {"points", 9.0}}}}};
}

// The fractional timerEndTime is accepted because timers read it with readSeconds. roundNumber is
// a parameter so that tests can pass values that readWholeNumber rejects.
inline ValueMap timerParams(double roundNumber = 2) {
  return {{"timerEndTime", 1000.5},
          {"roundNumber", roundNumber},
          {"tournamentName", "Cup"},
          {"widgetUrl", "kourtly://timer/2"}};
}

// Identifiers come out in the order the list gives them, for example request order for
// Activity::activities().
inline std::vector<std::string> idsOf(const auto& activities) {
  std::vector<std::string> ids;
  for (const auto& a : activities) ids.push_back(a.id());
  return ids;
}

// SetUp sets the extension program to empty, which makes the drawing scheduler drop every drawing.
// TearDown waits for dispatched tasks and then for pending drawings before it clears the override.
class DeviceTest : public device::testing::DeviceTest {
 protected:
  void SetUp() override {
    device::testing::DeviceTest::SetUp();
    activitykit::setExtensionProgramForTesting("");
  }
  void TearDown() override {
    dispatch::waitUntilIdle();
    activitykit::waitForPendingDrawings();
    activitykit::setExtensionProgramForTesting(std::nullopt);
  }

  // Runs `calls`, waits until their tasks have ended, and answers the lines written to
  // standard output meanwhile.
  static std::vector<std::string> logged(const std::function<void()>& calls) {
    ::testing::internal::CaptureStdout();
    calls();
    // Waiting before the capture ends lets lines written by tasks that the calls started land in
    // it.
    dispatch::waitUntilIdle();
    std::istringstream out(::testing::internal::GetCapturedStdout());
    std::vector<std::string> lines;
    // Output is split on newlines, and a last line without one is still kept.
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
  }
};

class ModuleTest : public DeviceTest {
 protected:
  // Calls the named function synchronously with params as its only argument, the way a script call
  // would.
  Value call(std::string_view name, const ValueMap& params = {}) {
    const moduleframework::FunctionDefinition* function = definition.findFunction(name);
    EXPECT_NE(function, nullptr) << name;
    return function->syncBody(moduleframework::Arguments(ValueList{Value(params)}));
  }

  // The module is given no app context and is used only through its definition.
  LiveActivityControlModule module{std::weak_ptr<moduleframework::AppContext>()};
  // It is declared after module, so module is already constructed when this initializer runs.
  moduleframework::ModuleDefinition definition = module.moduleDefinition();
};

}  // namespace live_activity::testing
