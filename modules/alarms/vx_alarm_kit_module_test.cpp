/*
 * Exercises the alarm module on DeviceTest's simulated device, whose settings choose the OS
 * version, the stored authorization and the answer to a permission request. call looks up a
 * function in the definition and runs it where the framework runs its kind. It then waits for
 * dispatch to go idle and returns the resolved value's description together with the lines written
 * to standard output meanwhile. The tests cover the definition, the version fallback,
 * authorization names, scheduleTimer's options, service failures, cancel and stop, and one script
 * run through a capturing host.
 */
#include "modules/alarms/vx_alarm_kit_module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/alarmkit/alarm_manager.h"
#include "platform/device/device.h"
#include "platform/device/test_support.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/json_coding.h"
#include "platform/foundation/text.h"
#include "platform/moduleframework/app_context.h"
#include "platform/moduleframework/module_catalog.h"
#include "platform/scripthost/test_support.h"

namespace alarms {
namespace {

using alarmkit::AlarmManager;
using foundation::UUID;
using moduleframework::Value;
using moduleframework::ValueList;
using moduleframework::ValueMap;
using Kind = moduleframework::FunctionDefinition::Kind;
using Strings = std::vector<std::string>;

// One identifier in two spellings: the module accepts either, while the service reports the
// upper-case form.
constexpr const char* kLowerId = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kUpperId = "0F8FAD5B-D9CB-469F-A165-70867728950E";

// What the alarm service keeps of a timer with the module's fixed presentation: an alert with
// the title and a white stop button with the checkmark image, no secondary button, no metadata,
// a blue tint, and the default sound.
struct StoredTimer {
  double duration = 0;
  std::string metadataType, attributes, sound;
  bool operator==(const StoredTimer&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const StoredTimer& t) {
    return out << t.duration << " " << t.metadataType << " " << t.attributes << " " << t.sound;
  }
};
// title and stopText are pasted into the expected JSON unescaped, so the cases use only texts that
// need no JSON escaping.
StoredTimer fixedTimer(double duration, const std::string& title, const std::string& stopText) {
  return {duration, "alarms::EmptyAlarmMetadata",
          R"({"presentation":{"alert":{"title":")" + title + R"(","stopButton":{"text":")" +
              stopText +
              R"(","textColor":{"name":"white"},"systemImageName":"checkmark.circle.fill"}}},)"
              R"("metadata":null,"tintColor":{"name":"blue"}})",
          "default"};
}

// True only for text that parses and equals its own uuidString; kUpperId passes and kLowerId does
// not, since uuidString gives upper case.
bool isUpperCaseId(const std::string& text) {
  auto id = UUID::parse(text);
  return id && id->uuidString() == text;
}

class AlarmModuleTest : public device::testing::DeviceTest {
 protected:
  void SetUp() override {
    device::testing::DeviceTest::SetUp();
    // Pins the clock 1,800,000,000 seconds after 1970 so nothing depends on when the test runs;
    // TearDown restores the system clock.
    foundation::Clock::fixForTesting(foundation::Date::fromTimeIntervalSince1970(1'800'000'000));
  }
  void TearDown() override {
    // Drains queued tasks first so nothing the test started runs after the clock is put back.
    dispatch::waitUntilIdle();
    foundation::Clock::useSystemClockForTesting();
  }
  // Stores the authorized state directly in the device settings, skipping a permission request.
  void authorize() { setting("alarmAuthorization", "\"authorized\""); }

  struct Answer {
    std::string value;  // the resolved value's description
    Strings lines;      // written to standard output meanwhile
  };
  // Runs the promise function where the framework runs it and waits until it has settled.
  Answer call(std::string_view name, ValueList arguments = {}) {
    const auto* function = definition.findFunction(name);
    EXPECT_NE(function, nullptr) << name;
    // Shared so the callback, which may run on another thread, fills the slot this frame reads. A
    // promise that never settles reads "unsettled", and a rejection reads "rejected" plus its
    // code, so neither matches any expected value.
    auto settled = std::make_shared<std::optional<std::string>>();
    ::testing::internal::CaptureStdout();
    moduleframework::runPromiseFunction(
        *function, moduleframework::Arguments(std::move(arguments)),
        moduleframework::Promise(
            [settled](bool resolved, Value value, std::string code, std::string) {
              settled->emplace(resolved ? value.description() : "rejected " + code);
            }));
    // Waits for the queued or pooled task to finish before capture ends, so its log line is
    // included.
    dispatch::waitUntilIdle();
    std::istringstream out(::testing::internal::GetCapturedStdout());
    Answer answer{settled->value_or("unsettled"), {}};
    for (std::string line; std::getline(out, line);) answer.lines.push_back(line);
    return answer;
  }
  Answer schedule(ValueMap options) { return call("scheduleTimer", {Value(std::move(options))}); }

  // The module gets an empty AppContext pointer, and its definition is built once per test.
  VxAlarmKitModule module{std::weak_ptr<moduleframework::AppContext>()};
  moduleframework::ModuleDefinition definition = module.moduleDefinition();
};

TEST_F(AlarmModuleTest, DefinitionHoldsFivePromiseFunctionsRunWhereTheirBodiesBelong) {
  EXPECT_EQ(definition.name(), "VxAlarmKit");
  EXPECT_TRUE(definition.eventNames().empty());
  std::vector<std::pair<std::string, Kind>> functions;
  for (const auto& f : definition.functions()) functions.emplace_back(f.name, f.kind);
  // Both order and kind are checked: the queue kind for getAuthorizationState and cancelAlarm, the
  // async kind for the other three.
  EXPECT_EQ(functions, (std::vector<std::pair<std::string, Kind>>{
                           {"requestAuthorization", Kind::promiseAsync},
                           {"getAuthorizationState", Kind::promiseOnQueue},
                           {"scheduleTimer", Kind::promiseAsync},
                           {"cancelAlarm", Kind::promiseOnQueue},
                           {"stopAlarm", Kind::promiseAsync}}));
  EXPECT_FALSE(definition.startObservingHook());

  // The metadata encodes to an empty object and decodes from an object with any members.
  EXPECT_EQ(foundation::JSONEncoder().encode(EmptyAlarmMetadata{}).value_or(""), "{}");
  EXPECT_TRUE(foundation::JSONDecoder().decode<EmptyAlarmMetadata>("{\"x\":1}"));
  EXPECT_EQ(EmptyAlarmMetadata{}.hashValue(), EmptyAlarmMetadata{}.hashValue());
}

TEST_F(AlarmModuleTest, BelowIOS26EveryFunctionAnswersItsFallbackWithoutALogLine) {
  authorize();
  // 18.6 is below 26, so every function must stop at the version check.
  setting("osVersion", "\"18.6\"");
  const struct {
    const char* function;
    ValueList arguments;
    Value fallback;
  } cases[] = {
      {"requestAuthorization", {}, "unavailable"},
      {"getAuthorizationState", {}, "unavailable"},
      {"scheduleTimer", {ValueMap{{"durationSeconds", 60.0}}}, nullptr},
      {"scheduleTimer", {ValueMap{}}, nullptr},  // the version comes before the options
      {"cancelAlarm", {kUpperId}, false},
      {"cancelAlarm", {""}, false},
      {"stopAlarm", {kUpperId}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    auto answer = call(c.function, c.arguments);
    EXPECT_EQ(answer.value, c.fallback.description());
    EXPECT_TRUE(answer.lines.empty()) << answer.lines[0];
  }
  EXPECT_TRUE(AlarmManager::shared().alarms()->empty());
  // Raising the version shows the authorized setting was in force all along, so the fallbacks came
  // from the version alone.
  setting("osVersion", "\"26.0\"");
  EXPECT_EQ(call("getAuthorizationState").value, Value("authorized").description());
}

TEST_F(AlarmModuleTest, AuthorizationStatesAnswerTheirNamesAndAFailedRequestAnswersError) {
  for (const char* state : {"notDetermined", "denied", "authorized"}) {
    setting("alarmAuthorization", "\"" + std::string(state) + "\"");
    auto answer = call("getAuthorizationState");
    EXPECT_EQ(answer.value, Value(state).description());
    EXPECT_TRUE(answer.lines.empty());
  }
  EXPECT_EQ(authorizationStateName(static_cast<AlarmManager::AuthorizationState>(7)), "unknown");

  // Deleting the device folder brings the state back to notDetermined; alarmAuthorizationAnswer
  // then decides how the permission request is answered.
  std::filesystem::remove_all(deviceFolder());
  setting("alarmAuthorizationAnswer", "\"denied\"");
  EXPECT_EQ(call("getAuthorizationState").value, Value("notDetermined").description());
  auto asked = call("requestAuthorization");
  EXPECT_EQ(asked.value, Value("denied").description());
  EXPECT_TRUE(asked.lines.empty());
  EXPECT_EQ(call("getAuthorizationState").value, Value("denied").description());

  // An invalid stored state makes the request fail: the module answers "error" and logs one line
  // carrying the settings error's description.
  setting("alarmAuthorization", "\"maybe\"");
  auto failed = call("requestAuthorization");
  EXPECT_EQ(failed.value, Value("error").description());
  ASSERT_EQ(failed.lines.size(), 1u);
  EXPECT_EQ(
      failed.lines[0].rfind("VxAlarmKit: Error requesting authorization: device settings ", 0), 0u)
      << failed.lines[0];
  EXPECT_NE(failed.lines[0].find("\"alarmAuthorization\": must be"), std::string::npos);
}

TEST_F(AlarmModuleTest, ScheduleTimerReadsItsOptionsWithTheirDefaults) {
  authorize();
  // What the alarm service keeps of a scheduled timer.
  auto storedTimer = [](const std::string& id) {
    auto stored = alarmkit::storedAlarmForTesting(*UUID::parse(id));
    EXPECT_TRUE(stored) << id;
    if (!stored) return StoredTimer{};
    return StoredTimer{stored->alarm.countdownDuration, stored->alarm.metadataType,
                       stored->alarm.attributes, stored->alarm.sound};
  };
  // A script string with a lone surrogate (carried as WTF-8).
  const std::string lone = foundation::wtf8FromUtf16(u"R\xD800");
  const std::string missing = "VxAlarmKit: Missing durationSeconds parameter";
  const std::string notPositive = "VxAlarmKit: durationSeconds must be positive";
  // A missing or non-number duration logs missing, while zero, negatives and NaN log notPositive.
  // Every other case schedules: options of the wrong kind take their defaults, and an unusable
  // alarmId still gets an identifier.
  const struct {
    const char* what;
    ValueMap options;
    std::optional<std::string> refusal;  // none: scheduled
    StoredTimer stored;
    std::optional<std::string> id;  // the identifier it resolves, when known
  } cases[] = {
      {"empty", {}, missing},
      {"text", {{"durationSeconds", "60"}}, missing},
      {"boolean", {{"durationSeconds", true}}, missing},
      {"zero", {{"durationSeconds", 0.0}}, notPositive},
      {"negative", {{"durationSeconds", -5.0}}, notPositive},
      {"not a number",
       {{"durationSeconds", std::numeric_limits<double>::quiet_NaN()}},
       notPositive},
      {"half a second", {{"durationSeconds", 0.5}}, std::nullopt, fixedTimer(0.5, "Timer", "Stop")},
      {"only 90", {{"durationSeconds", 90.0}}, std::nullopt, fixedTimer(90, "Timer", "Stop")},
      {"texts",
       {{"durationSeconds", 60.0}, {"title", "Round 3"}, {"stopButtonText", "Done"}},
       std::nullopt,
       fixedTimer(60, "Round 3", "Done")},
      {"texts of another kind",
       {{"durationSeconds", 60.0}, {"title", 3.0}, {"stopButtonText", nullptr}},
       std::nullopt,
       fixedTimer(60, "Timer", "Stop")},
      {"lower-case id",
       {{"durationSeconds", 60.0}, {"alarmId", kLowerId}},
       std::nullopt,
       fixedTimer(60, "Timer", "Stop"),
       kUpperId},
      {"malformed id",
       {{"durationSeconds", 60.0}, {"alarmId", "round-3"}},
       std::nullopt,
       fixedTimer(60, "Timer", "Stop")},
      {"id of another kind",
       {{"durationSeconds", 60.0}, {"alarmId", 3.0}},
       std::nullopt,
       fixedTimer(60, "Timer", "Stop")},
      {"lone surrogates",
       {{"durationSeconds", 60.0}, {"title", lone}, {"stopButtonText", lone}},
       std::nullopt,
       fixedTimer(60, "R\uFFFD", "R\uFFFD")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto answer = schedule(c.options);
    if (c.refusal) {
      EXPECT_EQ(answer.value, Value(nullptr).description());
      EXPECT_EQ(answer.lines, (Strings{*c.refusal}));
      continue;
    }
    // A resolved string's description is the text in double quotes; the quotes are stripped to get
    // the identifier.
    ASSERT_EQ(answer.value.front(), '"') << answer.value;
    std::string id = answer.value.substr(1, answer.value.size() - 2);
    EXPECT_TRUE(isUpperCaseId(id)) << id;
    if (c.id) {
      EXPECT_EQ(id, *c.id);
    }
    EXPECT_EQ(answer.lines, (Strings{"VxAlarmKit: Scheduled timer with ID: " + id}));
    EXPECT_EQ(storedTimer(id), c.stored);
  }
  // All eight accepted cases stay scheduled under distinct identifiers, including the three given
  // no usable alarmId.
  EXPECT_EQ(AlarmManager::shared().alarms()->size(), 8u);
}

TEST_F(AlarmModuleTest, ASchedulingFailureAnswersNullWithTheServicesDescription) {
  // Without authorization the service refuses, and its description follows the log prefix word for
  // word.
  auto refused = schedule({{"durationSeconds", 60.0}});  // never asked for permission
  EXPECT_EQ(refused.value, Value(nullptr).description());
  EXPECT_EQ(refused.lines, (Strings{"VxAlarmKit: Error scheduling timer: The app is not "
                                    "authorized to schedule alarms"}));

  authorize();
  ASSERT_EQ(schedule({{"durationSeconds", 60.0}, {"alarmId", kUpperId}}).value,
            Value(kUpperId).description());
  // The lower-case spelling parses to the same identifier as kUpperId, so the service reports a
  // duplicate in upper case.
  auto taken = schedule({{"durationSeconds", 30.0}, {"alarmId", kLowerId}});
  EXPECT_EQ(taken.value, Value(nullptr).description());
  EXPECT_EQ(taken.lines, (Strings{"VxAlarmKit: Error scheduling timer: An alarm with the "
                                  "identifier " +
                                  std::string(kUpperId) + " is already scheduled"}));
  // Infinity is a number the script can pass; the service refuses it.
  auto endless = schedule({{"durationSeconds", std::numeric_limits<double>::infinity()}});
  EXPECT_EQ(endless.value, Value(nullptr).description());
  ASSERT_EQ(endless.lines.size(), 1u);
  EXPECT_EQ(endless.lines[0].rfind("VxAlarmKit: Error scheduling timer: ", 0), 0u);
}

TEST_F(AlarmModuleTest, CancelAndStopTakeAnIdentifierAndLogItAsPassed) {
  authorize();
  // A well-formed identifier that is never scheduled here.
  const std::string unknown = "9B2C1A4E-0F1D-4E7A-8C3B-2D5E6F708192";
  for (auto [function, failure, success] :
       {std::tuple{"cancelAlarm", "Error cancelling alarm: ", "Cancelled alarm with ID: "},
        std::tuple{"stopAlarm", "Error stopping alarm: ", "Stopped alarm with ID: "}}) {
    SCOPED_TRACE(function);
    // Each round schedules kUpperId again; the previous round ended it, so the identifier is free.
    ASSERT_EQ(schedule({{"durationSeconds", 60.0}, {"alarmId", kUpperId}}).value,
              Value(kUpperId).description());
    // Ending with the lower-case spelling succeeds and logs the argument as passed. Repeating it
    // fails with the service naming the upper-case form, an unscheduled id fails the same way, and
    // empty, malformed and non-text arguments log Invalid alarm ID.
    const struct {
      Value argument;
      Value answer;
      std::string line;
    } cases[] = {
        {kLowerId, true, std::string("VxAlarmKit: ") + success + kLowerId},
        {kLowerId, false,
         std::string("VxAlarmKit: ") + failure + "No alarm with the identifier " + kUpperId +
             " is scheduled"},
        {unknown, false,
         std::string("VxAlarmKit: ") + failure + "No alarm with the identifier " + unknown +
             " is scheduled"},
        {"", false, "VxAlarmKit: Invalid alarm ID"},
        {"alarm-1", false, "VxAlarmKit: Invalid alarm ID"},
        {3.0, false, "VxAlarmKit: Invalid alarm ID"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.argument.description());
      auto answer = call(function, {c.argument});
      EXPECT_EQ(answer.value, c.answer.description());
      EXPECT_EQ(answer.lines, (Strings{c.line}));
    }
    // The successful first case removed the only alarm.
    EXPECT_TRUE(AlarmManager::shared().alarms()->empty());
  }
}

TEST_F(AlarmModuleTest, ABundleAsksSchedulesCancelsAndStopsThroughTheScriptHost) {
  auto context = moduleframework::AppContext::create(moduleframework::ModuleCatalog());
  // The module is registered on a real context, so the script reaches it through requireModule.
  context->registerModule(std::make_shared<VxAlarmKitModule>(context), "VxAlarmKitModule");
  auto host = std::make_unique<scripthost::CapturingScriptHost>(context);
  ::testing::internal::CaptureStdout();
  // The script reads the state and requests permission, then schedules three timers, the second
  // with a text duration that resolves null. It cancels the first by its lower-case id and stops
  // the third twice.
  host->run(R"(
      const alarms = requireModule("VxAlarmKit");
      (async () => {
        console.log("state", await alarms.getAuthorizationState());
        console.log("asked", await alarms.requestAuthorization());
        const first = await alarms.scheduleTimer({durationSeconds: 90, title: "Round 1"});
        const second = await alarms.scheduleTimer({durationSeconds: "90"});
        const third = await alarms.scheduleTimer({durationSeconds: 30});
        console.log("scheduled", typeof first, second);
        console.log("cancelled", await alarms.cancelAlarm(first.toLowerCase()));
        console.log("stopped", await alarms.stopAlarm(third), await alarms.stopAlarm(third));
      })().catch((e) => console.log("rejected", e.message));
  )");
  std::string out = ::testing::internal::GetCapturedStdout();
  Strings console = host->console();
  Strings errors = host->errors();
  host.reset();
  EXPECT_TRUE(errors.empty()) << errors[0];
  // The expected lines fix each answer in await order; the second stopAlarm answers false because
  // the alarm is already gone.
  EXPECT_EQ(console, (Strings{"state notDetermined", "asked authorized", "scheduled string null",
                              "cancelled true", "stopped true false"}));
  // The refused second timer still logged its reason to standard output.
  EXPECT_NE(out.find("VxAlarmKit: Missing durationSeconds parameter\n"), std::string::npos) << out;
  // The first was cancelled and the third stopped, and the second was never scheduled, so the
  // service holds nothing.
  EXPECT_TRUE(AlarmManager::shared().alarms()->empty());
}

}  // namespace
}  // namespace alarms
