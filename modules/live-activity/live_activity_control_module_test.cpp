/*
 * Exercises the LiveActivityControl module through the ModuleTest fixture: the definition's shape,
 * the validation rules of match and timer parameters, the iOS 16.2 fallback, refused requests, and
 * the ordering of queued updates and ends. A case calls functions by name with call, collects the
 * log lines written during a block with logged, and then reads the service's running Matches and
 * Timers directly. ScopedPoolHoldForTesting keeps queued tasks waiting while it is in scope, so
 * several calls can be made before any of their tasks run. Tests that leave activities running
 * rely on the fixture for a fresh start.
 */
#include "modules/live-activity/live_activity_control_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>

#include "modules/live-activity/test_support.h"
#include "platform/foundation/text.h"

namespace live_activity::testing {
namespace {

using Strings = std::vector<std::string>;

// Checks the registered shape: every function is synchronous, only the two end functions return
// nothing, the order matches the definition's chain, and the module declares no events.
TEST_F(ModuleTest, DefinitionHoldsTheSevenSynchronousFunctionsInOrder) {
  EXPECT_EQ(definition.name(), "LiveActivityControl");
  Strings names;
  for (const auto& f : definition.functions()) {
    EXPECT_EQ(f.kind, moduleframework::FunctionDefinition::Kind::synchronous) << f.name;
    // returnsNothing must be true exactly for endActivity and endTimerActivity, the two functions
    // declared void.
    EXPECT_EQ(f.returnsNothing, f.name == "endActivity" || f.name == "endTimerActivity");
    names.push_back(f.name);
  }
  EXPECT_EQ(names,
            (Strings{"areActivitiesEnabled", "getRunningActivities", "startActivity",
                     "updateActivity", "endActivity", "startTimerActivity", "endTimerActivity"}));
  EXPECT_TRUE(definition.eventNames().empty());
}

// One member of a valid parameter object replaced (or removed, with no value); accepted members
// are checked on the content state the service keeps.
struct MatchCase {
  // The member of matchParams() to replace or remove.
  const char* key;
  // nullopt removes the member instead of setting it.
  std::optional<Value> value;
  std::function<void(const KourtAttributes::ContentState&)> accepted;  // none: refused
};

// Table of boundary values for each match member. A case with accepted expects one running match
// whose state it checks. A case without accepted expects startActivity and updateActivity both to
// answer false with their own log line.
TEST_F(ModuleTest, MatchParametersFollowTheirRules) {
  auto at1970 = [](double seconds) { return foundation::Date::fromTimeIntervalSince1970(seconds); };
  // 2^63 as a double: -2^63 fits int64 exactly and is accepted for totalRounds, while +2^63 is one
  // past INT64_MAX and is refused.
  const double twoTo63 = 9223372036854775808.0;
  // startTime takes whole non-negative seconds only. The endTime pair straddles 2^64: the value
  // below it is accepted and 2^64 itself is refused. roundsPlayed takes negative whole numbers but
  // not fractions, strings or NaN.
  const MatchCase cases[] = {
      {"startTime", 600.0, [&](auto& s) { EXPECT_EQ(s.startTime, at1970(600)); }},
      {"startTime", 0.0, [&](auto& s) { EXPECT_EQ(s.startTime, at1970(0)); }},
      {"startTime", 600.5, nullptr},
      {"startTime", -1.0, nullptr},
      {"startTime", Value("600"), nullptr},
      {"startTime", Value(nullptr), nullptr},
      {"startTime", std::nullopt, nullptr},
      {"endTime", 18446744073709549568.0,
       [&](auto& s) { EXPECT_EQ(s.endTime.timeIntervalSince1970(), 18446744073709549568.0); }},
      {"endTime", 18446744073709551616.0, nullptr},
      {"endTime", Value(true), nullptr},
      {"title", Value(""), [](auto& s) { EXPECT_EQ(s.title, ""); }},
      {"title", Value(ValueMap{}), nullptr},
      {"roundsPlayed", -3.0, [](auto& s) { EXPECT_EQ(s.roundsPlayed, -3); }},
      {"roundsPlayed", 2.5, nullptr},
      {"roundsPlayed", Value("3"), nullptr},
      {"roundsPlayed", std::numeric_limits<double>::quiet_NaN(), nullptr},
      {"totalRounds", -twoTo63, [](auto& s) { EXPECT_EQ(s.totalRounds, INT64_MIN); }},
      {"totalRounds", twoTo63, nullptr},
      {"widgetUrl", Value("not a link"), [](auto& s) { EXPECT_EQ(s.widgetUrl, "not a link"); }},
      {"widgetUrl", 1.0, nullptr},
      {"leaderboard", Value(ValueList{}), [](auto& s) { EXPECT_TRUE(s.leaderboard.empty()); }},
      {"leaderboard", Value(ValueList{ValueMap{{"name", "Ana"}, {"points", 1.0}}, 2.0}), nullptr},
      {"leaderboard", Value(ValueList{ValueMap{{"name", "Ana"}, {"points", 1.0}}, nullptr}),
       nullptr},
      {"leaderboard", Value(ValueMap{}), nullptr},
      // Members the function does not name change nothing.
      {"colour", Value("red"), [](auto& s) { EXPECT_EQ(s.title, "Club Night"); }},
  };
  for (const auto& c : cases) {
    // Labels any failure with the key and its value, or "(absent)" for a removed member.
    SCOPED_TRACE(std::string(c.key) + " = " + (c.value ? c.value->description() : "(absent)"));
    ValueMap params = matchParams();
    if (c.value) {
      params[c.key] = *c.value;
    } else {
      params.erase(c.key);
    }
    Value result;
    // call drives startActivity by name; logged returns the lines written while the block ran.
    auto lines = logged([&] { result = call("startActivity", params); });
    auto running = Matches::activities();
    if (c.accepted) {
      EXPECT_EQ(result, Value(true));
      ASSERT_EQ(running.size(), 1u);
      // An accepted start logs exactly one sentence, naming the id of the one running match.
      EXPECT_EQ(lines, (Strings{"Requested a Live Activity " + running[0].id() + "."}));
      c.accepted(running[0].content().state);
      // The match is ended directly so the next case starts with none running; otherwise its size
      // check would count two.
      running[0].end(std::nullopt, activitykit::ActivityUIDismissalPolicy::immediate);
    } else {
      EXPECT_EQ(result, Value(false));
      EXPECT_EQ(lines, (Strings{"Invalid parameters for startActivity"}));
      // A refused start must leave nothing running.
      EXPECT_TRUE(running.empty());
      // updateActivity reads the same members by the same rules.
      EXPECT_EQ(logged([&] { EXPECT_EQ(call("updateActivity", params), Value(false)); }),
                (Strings{"Invalid parameters for updateActivity"}));
    }
  }
}

// Timer rules differ from match rules: timerEndTime keeps fractional and negative seconds but
// refuses infinity and strings, roundNumber takes whole numbers including 0, and a missing
// tournamentName or a list widgetUrl refuses the start.
TEST_F(ModuleTest, TimerParametersFollowTheirRules) {
  struct Case {
    const char* key;
    std::optional<Value> value;
    std::function<void(const TimerAttributes::ContentState&)> accepted;
  };
  const Case cases[] = {
      {"timerEndTime", 600.25,
       [](auto& s) { EXPECT_EQ(s.timerEndTime.timeIntervalSince1970(), 600.25); }},
      {"timerEndTime", 600.75,
       [](auto& s) { EXPECT_EQ(s.timerEndTime.timeIntervalSince1970(), 600.75); }},
      {"timerEndTime", -5.0,
       [](auto& s) { EXPECT_EQ(s.timerEndTime.timeIntervalSince1970(), -5); }},
      {"timerEndTime", std::numeric_limits<double>::infinity(), nullptr},
      {"timerEndTime", Value("600"), nullptr},
      {"roundNumber", 3.0, [](auto& s) { EXPECT_EQ(s.roundNumber, 3); }},
      {"roundNumber", 0.0, [](auto& s) { EXPECT_EQ(s.roundNumber, 0); }},
      {"roundNumber", 3.5, nullptr},
      {"tournamentName", std::nullopt, nullptr},
      {"widgetUrl", Value(ValueList{}), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + (c.value ? c.value->description() : "(absent)"));
    ValueMap params = timerParams();
    if (c.value) {
      params[c.key] = *c.value;
    } else {
      params.erase(c.key);
    }
    Value result;
    auto lines = logged([&] { result = call("startTimerActivity", params); });
    auto running = Timers::activities();
    if (c.accepted) {
      EXPECT_EQ(result, Value(true));
      ASSERT_EQ(running.size(), 1u);
      EXPECT_EQ(lines, (Strings{"Requested Timer Live Activity " + running[0].id() + "."}));
      // Every timer content carries relevance 100.
      EXPECT_EQ(running[0].content().relevanceScore, 100);
      c.accepted(running[0].content().state);
      // Ended directly so that each case finds no timer already running.
      running[0].end(std::nullopt, activitykit::ActivityUIDismissalPolicy::immediate);
    } else {
      EXPECT_EQ(result, Value(false));
      EXPECT_EQ(lines, (Strings{"Invalid parameters for startTimerActivity"}));
      EXPECT_TRUE(running.empty());
    }
  }
}

// Leaderboard entries without a string name and whole-number points are dropped one by one rather
// than refusing the start; the rest keep their order and extra members are ignored.
TEST_F(ModuleTest, LeaderboardSkipsBadEntriesAndKeepsTheOrder) {
  ValueMap params = matchParams();
  params["leaderboard"] = ValueList{
      ValueMap{{"name", "Ana"}, {"points", 12.0}, {"team", "red"}},
      ValueMap{{"name", "Ben"}},                     // no points
      ValueMap{},                                    // empty
      ValueMap{{"name", nullptr}, {"points", 3.0}},  // null name
      ValueMap{{"name", "Dee"}, {"points", 2.5}},    // fractional points
      ValueMap{{"name", "Cal"}, {"points", -4.0}},
  };
  // A single line: dropped entries are not logged.
  auto lines = logged([&] { EXPECT_EQ(call("startActivity", params), Value(true)); });
  EXPECT_EQ(lines.size(), 1u);
  auto running = Matches::activities();
  ASSERT_EQ(running.size(), 1u);
  const auto& state = running[0].content().state;
  EXPECT_EQ(state.leaderboard,
            (std::vector<KourtAttributes::LeaderboardEntry>{{"Ana", 12}, {"Cal", -4}}));
  EXPECT_EQ(state.title, "Club Night");
  EXPECT_EQ(state.totalRounds, 8);
  // Match contents carry relevance 0 and no stale date.
  EXPECT_EQ(running[0].content().relevanceScore, 0);
  EXPECT_EQ(running[0].content().staleDate, std::nullopt);
}

// Below 16.2 every function answers its fallback and logs nothing, yet activities started earlier
// survive untouched, since the ends do nothing there.
TEST_F(ModuleTest, BelowIOS16Point2EveryFunctionAnswersItsFallback) {
  // What runs already was started on a newer system.
  ASSERT_EQ(call("startActivity", matchParams()), Value(true));
  ASSERT_EQ(call("startTimerActivity", timerParams()), Value(true));
  // Lets the starts' queued tasks finish before the version changes.
  dispatch::waitUntilIdle();

  // 16.1.9 sits just under the 16.2.0 threshold.
  setting("osVersion", "\"16.1.9\"");
  auto lines = logged([&] {
    EXPECT_EQ(call("areActivitiesEnabled"), Value(false));
    EXPECT_EQ(call("getRunningActivities"), Value(ValueList{}));
    EXPECT_EQ(call("startActivity", matchParams()), Value(false));
    // Refused here, which the later check of the match keeping "Club Night" confirms.
    EXPECT_EQ(call("updateActivity", matchParams("New")), Value(false));
    EXPECT_EQ(call("startTimerActivity", timerParams()), Value(false));
    EXPECT_TRUE(call("endActivity").isNull());
    EXPECT_TRUE(call("endTimerActivity").isNull());
  });
  EXPECT_TRUE(lines.empty());
  // Invalid parameters are still told.
  EXPECT_EQ(logged([&] { EXPECT_EQ(call("startActivity", {}), Value(false)); }),
            (Strings{"Invalid parameters for startActivity"}));

  // Exactly 16.2 passes, since the check is at-least.
  setting("osVersion", "\"16.2\"");
  auto matches = Matches::activities();
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].content().state.title, "Club Night");
  EXPECT_EQ(Timers::activities().size(), 1u);
  EXPECT_EQ(call("areActivitiesEnabled"), Value(true));
}

// Two matches and a timer run. The listing holds just the matches in start order. One update
// rewrites both match titles, with one line each in that order, and leaves the timer's content
// alone.
TEST_F(ModuleTest, UpdateReachesEveryRunningMatchInListOrderAfterReturning) {
  ASSERT_EQ(call("startActivity", matchParams("First")), Value(true));
  ASSERT_EQ(call("startActivity", matchParams("Second")), Value(true));
  ASSERT_EQ(call("startTimerActivity", timerParams()), Value(true));
  auto ids = idsOf(Matches::activities());
  ASSERT_EQ(ids.size(), 2u);

  // Beside a running match a start adds one; the timer is never listed.
  EXPECT_EQ(call("getRunningActivities"),
            Value(ValueList{ValueMap{{"id", ids[0]}, {"title", "First"}},
                            ValueMap{{"id", ids[1]}, {"title", "Second"}}}));

  auto lines =
      logged([&] { EXPECT_EQ(call("updateActivity", matchParams("Final")), Value(true)); });
  // These lines come from the update's queued task, after the call had already answered true.
  EXPECT_EQ(lines,
            (Strings{"Updated Live Activity: " + ids[0], "Updated Live Activity: " + ids[1]}));
  for (const auto& match : Matches::activities()) EXPECT_EQ(match.content().state.title, "Final");
  // The timer keeps the "Cup" tournament name it was started with.
  EXPECT_EQ(Timers::activities()[0].content().state.tournamentName, "Cup");
}

// Thirty updates queued while the pool is held must apply in call order, so the last title, "30",
// wins.
TEST_F(ModuleTest, QuickUpdatesTakeEffectInCallOrder) {
  ASSERT_EQ(call("startActivity", matchParams("0")), Value(true));
  auto lines = logged([&] {
    // Every task is still queued when the next call comes: all of them race.
    dispatch::ScopedPoolHoldForTesting hold;
    for (int i = 1; i <= 30; ++i) call("updateActivity", matchParams(std::to_string(i)));
  });
  // Each update logs one line for the single running match.
  EXPECT_EQ(lines.size(), 30u);
  EXPECT_EQ(Matches::activities()[0].content().state.title, "30");
}

// The update's snapshot holds only the Old match, so the New match, started before the held task
// runs, keeps its own title.
TEST_F(ModuleTest, AnUpdateLeavesAMatchStartedAfterItAlone) {
  ASSERT_EQ(call("startActivity", matchParams("Old")), Value(true));
  logged([&] {
    dispatch::ScopedPoolHoldForTesting hold;
    call("updateActivity", matchParams("Old, updated"));
    call("startActivity", matchParams("New"));
  });
  auto matches = Matches::activities();
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].content().state.title, "Old, updated");
  EXPECT_EQ(matches[1].content().state.title, "New");
}

// With no match running the update still answers true; its task gets an empty snapshot and writes
// no line.
TEST_F(ModuleTest, UpdateWithNoRunningMatchAnswersTrueAndLogsNothing) {
  EXPECT_TRUE(
      logged([&] { EXPECT_EQ(call("updateActivity", matchParams()), Value(true)); }).empty());
  EXPECT_EQ(call("getRunningActivities"), Value(ValueList{}));
}

// A limit of 1 refuses the second start; the log line is the prefix plus the service's reason,
// ending in one full stop.
TEST_F(ModuleTest, RefusedRequestsAnswerFalseWithTheServicesReason) {
  setting("maxLiveActivities", "1");
  ASSERT_EQ(call("startActivity", matchParams()), Value(true));
  EXPECT_EQ(logged([&] { EXPECT_EQ(call("startActivity", matchParams()), Value(false)); }),
            (Strings{"Error requesting Live Activity The app already runs its maximum of 1 live "
                     "activities."}));

  setting("maxLiveActivities", "5");
  ASSERT_EQ(call("startTimerActivity", timerParams()), Value(true));
  // With live activities turned off, areActivitiesEnabled answers false and both kinds of request
  // are refused with the service's reason.
  setting("liveActivitiesEnabled", "false");
  EXPECT_EQ(call("areActivitiesEnabled"), Value(false));
  auto lines = logged([&] {
    EXPECT_EQ(call("startActivity", matchParams()), Value(false));
    EXPECT_EQ(call("startTimerActivity", timerParams()), Value(false));
  });
  EXPECT_EQ(lines,
            (Strings{"Error requesting Live Activity Live activities are turned off for this app "
                     "in Settings.",
                     "Error requesting Timer Live Activity Live activities are turned off for "
                     "this app in Settings."}));
  // The refused timer request still ended the timer that ran before it; the match stays.
  EXPECT_TRUE(Timers::activities().empty());
  EXPECT_EQ(Matches::activities().size(), 1u);
}

TEST_F(ModuleTest, UnpairedSurrogatesReachTheContentAsReplacementCharacters) {
  // A script string may hold a lone surrogate; the module's string rule hands it on as U+FFFD,
  // so neither a start nor an update fails on it, nor does one bad name refuse the start.
  std::string lone = foundation::wtf8FromUtf16(u"Cup \xD83D");
  const std::string shown = "Cup \uFFFD";
  ValueMap params = matchParams(lone);
  params["leaderboard"] = ValueList{ValueMap{{"name", lone}, {"points", 1.0}}};
  ASSERT_EQ(call("startActivity", params), Value(true));
  auto matches = Matches::activities();
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].content().state.title, shown);
  ASSERT_EQ(matches[0].content().state.leaderboard.size(), 1u);
  EXPECT_EQ(matches[0].content().state.leaderboard[0].name, shown);

  // The update path applies the same replacement to the new title.
  params["title"] = lone + "!";
  EXPECT_EQ(logged([&] { EXPECT_EQ(call("updateActivity", params), Value(true)); }),
            (Strings{"Updated Live Activity: " + matches[0].id()}));
  EXPECT_EQ(Matches::activities()[0].content().state.title, shown + "!");

  ValueMap timer = timerParams();
  // Timer content follows the same string rule.
  timer["tournamentName"] = lone;
  ASSERT_EQ(call("startTimerActivity", timer), Value(true));
  EXPECT_EQ(Timers::activities()[0].content().state.tournamentName, shown);
}

// A missing full stop is added, repeated stops and trailing spaces collapse to one, and a line
// break becomes a space.
TEST(LogSentence, EndsWithOneFullStopOnOneLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"Error requesting Live Activity No room", "Error requesting Live Activity No room."},
      {"Error requesting Live Activity No room.", "Error requesting Live Activity No room."},
      {"Error requesting Live Activity No room.. ", "Error requesting Live Activity No room."},
      {"Error requesting Live Activity Two\nlines.", "Error requesting Live Activity Two lines."},
  };
  for (const auto& [text, line] : cases) EXPECT_EQ(logSentence(text), line) << text;
}

// A folder where the store file belongs makes every request fail. The starts answer false with the
// service's reason and the listing answers empty. The update still answers true, since it only
// queues, and the ends return null.
TEST_F(ModuleTest, AStoreThatCannotBeWrittenGivesEveryFunctionItsFallback) {
  // A folder where the store's file belongs: the store can be neither opened nor written.
  std::filesystem::create_directories(deviceFolder() / "live_activities.sqlite");
  const std::string kReason = "The live-activity store could not be opened at " +
                              (deviceFolder() / "live_activities.sqlite").string() + ".";
  ::testing::internal::CaptureStderr();
  auto lines = logged([&] {
    EXPECT_EQ(call("startActivity", matchParams()), Value(false));
    EXPECT_EQ(call("startTimerActivity", timerParams()), Value(false));
    EXPECT_EQ(call("getRunningActivities"), Value(ValueList{}));
    EXPECT_EQ(call("updateActivity", matchParams()), Value(true));
    EXPECT_EQ(call("endActivity"), Value());
    EXPECT_EQ(call("endTimerActivity"), Value());
  });
  std::string errors = ::testing::internal::GetCapturedStderr();
  // Only the two refused requests log; with no match running, the update's task writes nothing.
  EXPECT_EQ(lines, (Strings{"Error requesting Live Activity " + kReason,
                            "Error requesting Timer Live Activity " + kReason}));
  // The platform's diagnostics say why, on standard error only.
  EXPECT_NE(errors.find("ActivityKit: live-activity store: cannot be opened"), std::string::npos)
      << errors;
}

// Two timers made directly through the service are both ended by the next timer start, and the
// match is left alone.
TEST_F(ModuleTest, ANewTimerReplacesEveryRunningTimerAndNoMatch) {
  ASSERT_EQ(call("startActivity", matchParams()), Value(true));
  // Two timers at once can only come from outside the module.
  auto old1 = Timers::request({}, {{}, std::nullopt, 100});
  auto old2 = Timers::request({}, {{}, std::nullopt, 100});
  ASSERT_TRUE(old1 && old2);

  auto lines = logged([&] { EXPECT_EQ(call("startTimerActivity", timerParams(7)), Value(true)); });
  auto timers = Timers::activities();
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(lines, (Strings{"Requested Timer Live Activity " + timers[0].id() + "."}));
  EXPECT_EQ(timers[0].content().state.roundNumber, 7);
  EXPECT_EQ(Matches::activities().size(), 1u);

  // With one running, the next start leaves exactly the newest.
  ASSERT_EQ(call("startTimerActivity", timerParams(8)), Value(true));
  // Waits for the queued end of timer 7 before counting, since it was queued on the pool without a
  // hold.
  dispatch::waitUntilIdle();
  timers = Timers::activities();
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(timers[0].content().state.roundNumber, 8);
}

// endActivity ends every match and no timer, and logs nothing; a second call with none running
// does nothing. endTimerActivity likewise spares the match.
TEST_F(ModuleTest, EndingOneKindNeverTouchesTheOther) {
  ASSERT_EQ(call("startActivity", matchParams("A")), Value(true));
  ASSERT_EQ(call("startActivity", matchParams("B")), Value(true));
  ASSERT_EQ(call("startTimerActivity", timerParams()), Value(true));
  auto lines = logged([&] { call("endActivity"); });
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(Matches::activities().empty());
  EXPECT_EQ(Timers::activities().size(), 1u);
  EXPECT_TRUE(logged([&] { call("endActivity"); }).empty());  // none running: nothing happens

  ASSERT_EQ(call("startActivity", matchParams("C")), Value(true));
  EXPECT_TRUE(logged([&] { call("endTimerActivity"); }).empty());
  EXPECT_TRUE(Timers::activities().empty());
  EXPECT_EQ(Matches::activities().size(), 1u);
}

// With the pool held, each end's snapshot is taken at call time, so the new match and timer 2,
// started after their ends were queued, survive while the old ones end.
TEST_F(ModuleTest, AnEndEndsOnlyWhatRanWhenItWasCalled) {
  ASSERT_EQ(call("startActivity", matchParams("Old match")), Value(true));
  ASSERT_EQ(call("startTimerActivity", timerParams(1)), Value(true));
  logged([&] {
    // The end tasks cannot run before the starts that follow them.
    dispatch::ScopedPoolHoldForTesting hold;
    call("endActivity");
    call("startActivity", matchParams("New match"));
    call("endTimerActivity");
    call("startTimerActivity", timerParams(2));
  });
  auto matches = Matches::activities();
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].content().state.title, "New match");
  auto timers = Timers::activities();
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(timers[0].content().state.roundNumber, 2);
}

}  // namespace
}  // namespace live_activity::testing
