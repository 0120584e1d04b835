// The module as the bundle reaches it: a script calls LiveActivityControl through the script
// host, and one request is followed to the drawing that the widget extension made of it.
#include <gtest/gtest.h>

#include "modules/live-activity/live_activity_control_module.h"
#include "modules/live-activity/test_support.h"
#include "platform/moduleframework/module_catalog.h"
#include "platform/scripthost/test_support.h"

namespace live_activity::testing {
namespace {

// Each test gets a fresh app context that holds only the control module, plus a script host that
// captures console output and script errors.
class ScriptTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    context = moduleframework::AppContext::create(moduleframework::ModuleCatalog());
    context->registerModule(std::make_shared<LiveActivityControlModule>(context),
                            "LiveActivityControlModule");
    // The host is built only after the module is registered in the context it is given.
    host = std::make_unique<scripthost::CapturingScriptHost>(context);
  }
  void TearDown() override {
    // The host is released before the base tear-down waits for dispatched tasks and pending
    // drawings and resets the extension program.
    host.reset();
    DeviceTest::TearDown();
  }
  // Runs the script to the end of everything it started; answers the module's log lines.
  std::vector<std::string> run(const std::string& source) {
    return logged([&] { host->run(source); });
  }

  std::shared_ptr<moduleframework::AppContext> context;
  std::unique_ptr<scripthost::CapturingScriptHost> host;
};

// This builds a valid match object for a given title and rounds played. Ben has no points, so the
// leaderboard reader skips him, and undefinedMember is an extra member that the reader never asks
// for.
constexpr const char* kMatch = R"(
  const match = (title, played) => ({
    startTime: 1767225600, endTime: 1767232800, title, roundsPlayed: played, totalRounds: 8,
    widgetUrl: "kourtly://match/1", undefinedMember: undefined,
    leaderboard: [{name: "Ana", points: 12}, {name: "Ben"}, {name: "Cy", points: 7}]});
)";

TEST_F(ScriptTest, ABundleStartsUpdatesListsAndEndsActivities) {
  // Every call runs through one script: console lines record each return value, while the module's
  // own log lines are captured separately by run().
  auto lines = run(std::string(kMatch) + R"(
    const la = requireModule("LiveActivityControl");
    console.log("enabled", la.areActivitiesEnabled());
    console.log("start", la.startActivity(match("Club Night", 1)));
    console.log("update", la.updateActivity(match("Club Night", 2)));
    console.log("list", JSON.stringify(la.getRunningActivities().map((a) => a.title)));
    console.log("timer", la.startTimerActivity({timerEndTime: 1767226500.5, roundNumber: 2,
                                                tournamentName: "Cup", widgetUrl: "kourtly://t"}));
    console.log("timer", la.startTimerActivity({timerEndTime: 1767227400, roundNumber: 3,
                                                tournamentName: "Cup", widgetUrl: "kourtly://t"}));
    console.log("bad", la.startActivity({title: "no times"}));
    console.log("ends", typeof la.endActivity(), typeof la.endTimerActivity());
  )");
  {
    auto errors = host->errors();
    // gtest streams the message only when the check fails, so errors[0] is read only when the list
    // is not empty.
    EXPECT_TRUE(errors.empty()) << errors[0];
    // The call without startTime answers false, and both end calls answer undefined.
    EXPECT_EQ(host->console(),
              (std::vector<std::string>{"enabled true", "start true", "update true",
                                        "list [\"Club Night\"]", "timer true", "timer true",
                                        "bad false", "ends undefined undefined"}));
  }
  // The update's task runs beside the script, so its line may come anywhere after the start.
  ASSERT_EQ(lines.size(), 5u);
  // rfind at position 0 is a starts-with test.
  ASSERT_EQ(lines[0].rfind("Requested a Live Activity ", 0), 0u) << lines[0];
  // The prefix is 26 characters long and the identifier after it is 36, the length of UUID text,
  // so this rebuilds the update line for that same activity.
  std::string updated = "Updated Live Activity: " + lines[0].substr(26, 36);
  auto at = std::find(lines.begin(), lines.end(), updated);
  ASSERT_NE(at, lines.end()) << updated;
  // Removing the update line leaves the other four lines in call order.
  lines.erase(at);
  EXPECT_EQ(lines[1].rfind("Requested Timer Live Activity ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("Requested Timer Live Activity ", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3], "Invalid parameters for startActivity");
  // After the two end calls, no match or timer activity is left running, both started timers
  // included.
  EXPECT_TRUE(Matches::activities().empty());
  EXPECT_TRUE(Timers::activities().empty());
}

TEST_F(ScriptTest, AStartedMatchIsDrawnByTheExtensionOnTheLockScreen) {
  // This replaces the empty program set by DeviceTest::SetUp, which turns drawing off, so this
  // test's request is actually drawn.
  activitykit::setExtensionProgramForTesting(KOURTLY_EXTENSION_PROGRAM);
  // This is set before the script runs because each drawing job takes the system version when it
  // is scheduled, and that version decides which presentations are drawn.
  setting("osVersion", "\"18.1\"");
  auto lines = run(std::string(kMatch) + R"(
    requireModule("LiveActivityControl").startActivity(match("Club Night", 3));
  )");
  ASSERT_EQ(lines.size(), 1u);
  // Drawings run on their own runner, and run() does not wait for that runner.
  activitykit::waitForPendingDrawings();
  auto matches = Matches::activities();
  ASSERT_EQ(matches.size(), 1u);

  std::string lockScreen;
  std::vector<std::string> presentations;
  for (const auto& drawing : activitykit::drawingsOfActivity(matches[0].id())) {
    presentations.push_back(drawing.presentation);
    if (drawing.presentation == "lockScreen") lockScreen = drawing.rendering;
  }
  // Seven presentations are drawn at the version set above.
  EXPECT_EQ(presentations.size(), 7u);
  for (const char* shown : {"\"Club Night\"", "\"Ana\"", "\"12p\"", "\"Cy\"", "\"7p\""}) {
    EXPECT_NE(lockScreen.find(shown), std::string::npos) << shown << " in\n" << lockScreen;
  }
  // Ben is left out because his entry has no points.
  EXPECT_EQ(lockScreen.find("\"Ben\""), std::string::npos) << lockScreen;
}

}  // namespace
}  // namespace live_activity::testing
