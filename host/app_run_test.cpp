// Runs the built app as a person would: its own folder, a device directory, a pipe for output.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/device/test_support.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/test_support_program.h"

namespace {

using foundation::testing::ProgramOptions;
using AppResult = foundation::testing::ProgramResult;

// The test's own fresh folder, where the app runs.
std::string scratch() { return foundation::testing::freshTestFolder().string(); }
// The device folder in the folder `cwd`, which the app makes on its first run.
std::string deviceIn(const std::string& cwd) {
  return device::testing::deviceFolderIn(cwd).string();
}

// Runs the app with `args` in `cwd` until it ends.
AppResult runApp(const std::vector<std::string>& args, const std::string& cwd,
                 ProgramOptions options = {}) {
  // The working folder is always cwd, overriding any the caller set, so relative bundle paths such
  // as b.js resolve there.
  options.workingFolder = cwd;
  return foundation::testing::runProgram(KOURTLY_APP_PATH, args, options);
}

// True when `expected` appear in `lines` in this order (other lines may stand between them).
bool inOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
  // next counts the expected lines matched so far, and each line can advance it at most once. For
  // lines a, x, b and expected a, b it ends at 2 and the answer is true. For lines b, a it ends at
  // 1 and the answer is false.
  size_t next = 0;
  for (const auto& line : lines) {
    if (next < expected.size() && line == expected[next]) ++next;
  }
  return next == expected.size();
}

size_t countStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
  size_t count = 0;
  // rfind from position 0 matches only at the start, so a line counts when it begins with prefix;
  // the bool adds as 0 or 1.
  for (const auto& line : lines) count += line.rfind(prefix, 0) == 0;
  return count;
}

TEST(AppRunTest, DefaultBundleRunsFromAnyFolderAndHearsInjectedLinksInOrder) {
  auto cwd = scratch();
  // The injected URL and activity are heard after the bundle's launch lines, in the order they
  // stand on the command line.
  AppResult run = runApp({"--device", deviceIn(cwd), "--open-url", "kourtly://match/1",
                          "--continue-activity", "https://kourtly.app/m/2"},
                         cwd);
  EXPECT_EQ(run.status, 0) << run.err;
  auto lines = run.lines();
  // inOrder lets the many other log lines the bundle writes stand between these.
  EXPECT_TRUE(inOrder(lines, {"Kourtly bundle: loaded", "Kourtly bundle: launched without options",
                              "Kourtly bundle: modules reached: LiveActivityControl, "
                              "VxAccessibility, VxAlarmKit, VxCloudSync",
                              "Kourtly bundle: heard URL kourtly://match/1",
                              "Kourtly bundle: heard URL https://kourtly.app/m/2"}))
      << run.out;
  // The bundle shows the live activities at work, with the module's own log lines.
  EXPECT_EQ(countStartingWith(lines, "Requested a Live Activity "), 1u) << run.out;
  // One request and one update of the match activity and two timer requests, counted by the
  // module's log prefixes.
  EXPECT_EQ(countStartingWith(lines, "Updated Live Activity: "), 1u) << run.out;
  EXPECT_EQ(countStartingWith(lines, "Requested Timer Live Activity "), 2u) << run.out;
  // ... and syncs records: a push, a pull from 0 that finds its rows, one from that answer's
  // timestamp that finds nothing new.
  EXPECT_EQ(countStartingWith(lines, "Kourtly bundle: pushRecordChanges answered null"), 1u)
      << run.out;
  // The pull from 0 answers a timestamp and the deleted row. The pull from that timestamp answers
  // empty change lists.
  EXPECT_NE(run.out.find(R"(from 0 answered {"timestamp":)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(R"("deleted":["match-last-week"]}}})"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(R"(from its timestamp answered {"timestamp":)"), std::string::npos);
  EXPECT_NE(run.out.find(R"({"modifications":{"created":[],"updated":[],"deleted":[]}}})"),
            std::string::npos)
      << run.out;
  // It reads the contrast and asks for, schedules, cancels and stops alarms.
  EXPECT_TRUE(inOrder(
      lines,
      {"Kourtly bundle: high contrast: false", "Kourtly bundle: alarm permission: notDetermined",
       "Kourtly bundle: requestAuthorization answered authorized",
       "Kourtly bundle: cancelAlarm answered true", "Kourtly bundle: stopAlarm answered true"}))
      << run.out;
  // Two timers are scheduled, and then one is cancelled and one is stopped.
  EXPECT_EQ(countStartingWith(lines, "VxAlarmKit: Scheduled timer with ID: "), 2u) << run.out;
  EXPECT_EQ(countStartingWith(lines, "VxAlarmKit: Cancelled alarm with ID: "), 1u) << run.out;
  EXPECT_EQ(countStartingWith(lines, "VxAlarmKit: Stopped alarm with ID: "), 1u) << run.out;
  // ... and keeps a backup file: written, listed, read back and deleted.
  EXPECT_TRUE(inOrder(lines, {"Kourtly bundle: writeFile answered true",
                              "Kourtly bundle: backups: [\"club-night.json (72 bytes)\"]",
                              "Kourtly bundle: deleteBackupFile answered true"}))
      << run.out;
  // A healthy run writes nothing to standard error.
  EXPECT_EQ(run.err, "");
}

TEST(AppRunTest, ASecondRunFindsWhatTheFirstLeftRunningAndShowsItsDrawing) {
  auto cwd = scratch();
  // Both runs use the same device folder, which keeps what the first run left running for the
  // second.
  AppResult first = runApp({"--device", deviceIn(cwd)}, cwd);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(
      inOrder(first.lines(), {"Kourtly bundle: matches left running by an earlier run: []"}));
  // --show-activities prints what the lock screen shows once the run ends.
  AppResult second = runApp({"--device", deviceIn(cwd), "--show-activities"}, cwd);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_TRUE(inOrder(second.lines(), {"Kourtly bundle: matches left running by an earlier run: "
                                       "[\"Tuesday Club Night\"]"}))
      << second.out;
  // What the device's lock screen shows once the run has ended: this run's match and timer.
  EXPECT_EQ(countStartingWith(second.lines(), "Live activity "), 2u) << second.out;
  // The match title is drawn with its font modifier, and the timer's round label appears in the
  // timer's drawing.
  EXPECT_NE(second.out.find("\"Tuesday Club Night\" .font"), std::string::npos);
  EXPECT_NE(second.out.find("\"Round 5\""), std::string::npos);
}

TEST(AppRunTest, BundleOptionRunsThatFileAndTheLoopWaitsForTimersAndPromises) {
  auto cwd = scratch();
  // The root logs before either timer fires, and the timer queued inside the first still runs, so
  // the app waits until no timer is left.
  std::ofstream(cwd + "/b.js") << R"(
    registerRootComponent("main", () => {
      setTimeout(() => {
        console.log("timer");
        setTimeout(() => console.log("nested timer"), 0);
      }, 0);
      console.log("root");
      return {};
    });
  )";
  AppResult run = runApp({"--device", deviceIn(cwd), "--bundle", "b.js"}, cwd);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.lines(), (std::vector<std::string>{"root", "timer", "nested timer"}));
}

TEST(AppRunTest, MissingBundleOrBrokenScriptEndsWithAnErrorStatus) {
  auto cwd = scratch();
  // A missing file ends with a nonzero status and an error that names the full path it tried.
  AppResult missing = runApp({"--device", deviceIn(cwd), "--bundle", cwd + "/absent.js"}, cwd);
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.err.find("cannot read the script bundle at " + cwd + "/absent.js"),
            std::string::npos)
      << missing.err;

  // Output printed before the error is kept, and the error names the undefined function and its
  // line, 2.
  std::ofstream(cwd + "/broken.js") << "console.log('before');\nundefinedFunction();\n";
  AppResult broken = runApp({"--device", deviceIn(cwd), "--bundle", "broken.js"}, cwd);
  EXPECT_NE(broken.status, 0);
  EXPECT_EQ(broken.out, "before\n");
  EXPECT_NE(broken.err.find("undefinedFunction"), std::string::npos) << broken.err;
  EXPECT_NE(broken.err.find("line 2"), std::string::npos) << broken.err;

  // A script that runs but registers no main root component is also an error.
  std::ofstream(cwd + "/noroot.js") << "console.log('no root');\n";
  AppResult noRoot = runApp({"--device", deviceIn(cwd), "--bundle", "noroot.js"}, cwd);
  EXPECT_NE(noRoot.status, 0);
  EXPECT_NE(noRoot.err.find("no root component named \"main\""), std::string::npos) << noRoot.err;
}

TEST(AppRunTest, ASignalEndsABusyAppAtOnceWithStatusZero) {
  auto cwd = scratch();
  // An extension that never answers; it leaves the test's streams alone and ends once the app
  // that started it is gone.
  std::string extension = cwd + "/silent-extension";
  // The script silences its standard error and loops until kill -0 on its parent fails, checking
  // every 0.2 seconds, so it ends soon after the app.
  std::ofstream(extension) << "#!/bin/sh\nexec 2>/dev/null\n"
                              "while kill -0 $PPID; do sleep 0.2; done\n";
  // owner_all makes the script executable, so the app can start it as its extension.
  std::filesystem::permissions(extension, std::filesystem::perms::owner_all);
  // A match object literal with every field set, used for the start and update calls below.
  const std::string match =
      "{startTime: 0, endTime: 0, title: 'T', roundsPlayed: 0, totalRounds: 1, widgetUrl: '', "
      "leaderboard: []}";
  struct Case {
    const char* name;
    std::string script;  // the root component's body; it logs one line before it gets busy
    bool silentExtension = false;
  } cases[] = {
      {"loops for ever", "console.log('busy'); for (;;) {}"},
      {"calls native code in a tight loop",
       "const m = requireModule('LiveActivityControl'); console.log('busy');"
       "for (;;) m.areActivitiesEnabled();"},
      {"leaves thousands of tasks queued",
       "const m = requireModule('LiveActivityControl'); m.startActivity(" + match +
           "); for (let i = 0; i < 3000; i++) m.updateActivity(" + match +
           "); console.log('busy'); return {};"},
      {"waits for an extension that never answers",
       "requireModule('LiveActivityControl').startActivity(" + match +
           "); console.log('busy'); return {};",
       true},
  };
  // Four ways to be busy: a script loop, tight native calls, 3000 queued updates, and waiting on
  // an extension that never answers. Each is ended by both signals.
  for (const auto& c : cases) {
    for (int signal : {SIGTERM, SIGINT}) {
      SCOPED_TRACE(std::string(c.name) + (signal == SIGTERM ? ", SIGTERM" : ", SIGINT"));
      // Each run starts with no device folder, so nothing from the previous case carries over.
      std::filesystem::remove_all(deviceIn(cwd));
      // trunc replaces the previous case's script in place.
      std::ofstream(cwd + "/busy.js", std::ios::trunc)
          << "registerRootComponent('main', () => { " << c.script << " });\n";
      std::vector<std::pair<std::string, std::string>> environment;
      // Only the last case swaps in the silent extension, through the extension environment
      // variable.
      if (c.silentExtension) environment.emplace_back("KOURTLY_EXTENSION", extension);
      AppResult run =
          runApp({"--device", deviceIn(cwd), "--bundle", "busy.js"}, cwd,
                 {.environment = environment, .signal = signal, .signalAfterLine = "busy"});
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_TRUE(inOrder(run.lines(), {"busy"})) << run.out;
    }
  }
}

TEST(AppRunTest, ABundleThatListensHearsContrastChangesOneAtATimeBetweenOtherEvents) {
  auto cwd = scratch();
  std::filesystem::create_directories(deviceIn(cwd));
  // The device starts at normal contrast, so the bundle's first read is false.
  std::ofstream(deviceIn(cwd) + "/device.json") << R"({"highContrast": false})";
  std::ofstream(cwd + "/listen.js") << R"(
    const a11y = requireModule("VxAccessibility");
    linking.addListener((url) => console.log("url " + url));
    registerRootComponent("main", () => {
      console.log("enabled " + a11y.isSystemHighContrastEnabled());
      a11y.addListener("onHighContrastChanged", (event) => {
        console.log("heard " + JSON.stringify(event) + " now " + a11y.isSystemHighContrastEnabled());
      });
      return {};
    });
  )";
  // Events in order: contrast high, a URL, contrast normal, and then dim, which is refused on
  // standard error and delivers nothing.
  AppResult run =
      runApp({"--device", deviceIn(cwd), "--bundle", "listen.js", "--set-contrast", "high",
              "--open-url", "kourtly://a", "--set-contrast", "normal", "--set-contrast", "dim"},
             cwd);
  // The refused value does not fail the run; the status is still 0.
  EXPECT_EQ(run.status, 0) << run.err;
  // Each event finds the bundle done with the one before: the setting read while handling one is
  // still the one that event brought.
  EXPECT_EQ(run.lines(),
            (std::vector<std::string>{
                "enabled false", "heard {\"isHighContrastEnabled\":true} now true",
                "url kourtly://a", "heard {\"isHighContrastEnabled\":false} now false"}));
  EXPECT_EQ(run.err,
            "kourtly: --set-contrast takes \"high\" or \"normal\", not \"dim\"; the event is not "
            "delivered\n");
}

TEST(AppRunTest, FourAppsOnOneDeviceSwitchTheContrastAndLoseNoChange) {
  // Four apps switch the contrast 600 times each and a fifth, started beside them, asks for alarm
  // permission. Every change of device.json is a read, change and write under the device's lock,
  // so none is lost.
  auto cwd = scratch();
  std::filesystem::create_directories(deviceIn(cwd));
  // The device answers a permission request with authorized, which ask.js prints.
  std::ofstream(deviceIn(cwd) + "/device.json")
      << R"({"osVersion": "26.0", "highContrast": false, "alarmAuthorizationAnswer": "authorized"})";
  std::ofstream(cwd + "/count.js") << R"(
    registerRootComponent("main", () => {
      requireModule("VxAccessibility").addListener("onHighContrastChanged", () => {
        console.log("heard");
      });
      return {};
    });
  )";
  std::ofstream(cwd + "/ask.js") << R"(
    registerRootComponent("main", () => {
      requireModule("VxAlarmKit").requestAuthorization().then((state) => console.log(state));
      return {};
    });
  )";
  // The 600 switches alternate starting with high, so the last one, index 599, is normal in every
  // app.
  constexpr int kSwitches = 600;
  std::vector<std::string> args = {"--device", deviceIn(cwd), "--bundle", "count.js"};
  for (int i = 0; i < kSwitches; ++i) {
    args.push_back("--set-contrast");
    args.push_back(i % 2 == 0 ? "high" : "normal");
  }
  ProgramOptions options{.workingFolder = cwd};
  std::vector<foundation::testing::RunningProgram> apps;
  // startProgram returns without waiting, so the four apps and the asking app run at the same time
  // on one device.
  for (int i = 0; i < 4; ++i) {
    apps.push_back(foundation::testing::startProgram(KOURTLY_APP_PATH, args, options));
  }
  AppResult asked = runApp({"--device", deviceIn(cwd), "--bundle", "ask.js"}, cwd);
  EXPECT_EQ(asked.status, 0) << asked.err;
  EXPECT_EQ(asked.lines(), std::vector<std::string>{"authorized"});
  for (auto& app : apps) {
    AppResult run = app.wait();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Every app hears all 600 of its own changes, so none was lost to the concurrent writes.
    EXPECT_EQ(countStartingWith(run.lines(), "heard"), kSwitches);
  }
  std::ofstream(cwd + "/state.js") << R"(
    registerRootComponent("main", () => {
      console.log("contrast " + requireModule("VxAccessibility").isSystemHighContrastEnabled());
      requireModule("VxAlarmKit").getAuthorizationState().then((state) => console.log(state));
      return {};
    });
  )";
  // A fresh run reads the device state that the concurrent runs left.
  AppResult state = runApp({"--device", deviceIn(cwd), "--bundle", "state.js"}, cwd);
  EXPECT_EQ(state.status, 0) << state.err;
  // Each app's last switch is to normal, and the permission asked for meanwhile is kept.
  EXPECT_EQ(state.lines(), (std::vector<std::string>{"contrast false", "authorized"}));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(deviceIn(cwd))) {
    // Names that begin with .device.json are temporary write files, and none may remain once all
    // runs have ended.
    if (entry.path().filename().string().rfind(".device.json", 0) == 0) {
      left.push_back(entry.path().filename().string());
    }
  }
  EXPECT_EQ(left, std::vector<std::string>{}) << "temporary files were left behind";
}

TEST(AppRunTest, SigtermEndsAWaitingAppCleanly) {
  auto cwd = scratch();
  std::ofstream(cwd + "/wait.js") << R"(
    registerRootComponent("main", () => {
      console.log("waiting");
      setTimeout(() => console.log("never"), 3600 * 1000);
      return {};
    });
  )";
  // A timer an hour away keeps the app waiting; either signal ends it with status 0 and one line
  // on standard error.
  for (int signal : {SIGTERM, SIGINT}) {
    AppResult run =
        runApp({"--device", deviceIn(cwd), "--bundle", "wait.js"}, cwd, {.signal = signal});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "waiting\n");
    EXPECT_EQ(run.err, "UIKit: signal received, ending the app\n");
  }
}

TEST(AppRunTest, ASecondRunPullsBackFromZeroTheRowsTheFirstPushed) {
  auto cwd = scratch();
  std::ofstream(cwd + "/push.js") << R"(
    registerRootComponent("main", () => {
      const changes = {modifications: {
        created: [{id: "m1", json_data: '{"title":"Club Night"}'}, {id: "p1", json_data: ""}],
        updated: [{id: "p2", json_data: "{}"}],
        deleted: ["m0"]}};
      requireModule("VxCloudSync").pushRecordChanges(JSON.stringify({changes, lastPulledAt: 0}))
        .then((answer) => console.log("pushed " + JSON.stringify(answer)))
        .catch((e) => console.log("push failed " + e.code + " " + e.message));
      return {};
    });
  )";
  std::ofstream(cwd + "/pull.js") << R"(
    registerRootComponent("main", () => {
      requireModule("VxCloudSync").pullRecordChanges('{"lastPulledAt":0,"schemaVersion":1}')
        .then((text) => console.log("pulled " + JSON.stringify(JSON.parse(text).changes)))
        .catch((e) => console.log("pull failed " + e.code + " " + e.message));
      return {};
    });
  )";
  // Both runs share the device folder, so the second pull sees what the first run pushed.
  AppResult first = runApp({"--device", deviceIn(cwd), "--bundle", "push.js"}, cwd);
  ASSERT_EQ(first.status, 0) << first.err;
  // A successful push answers null.
  EXPECT_EQ(first.lines(), std::vector<std::string>{"pushed null"});
  AppResult second = runApp({"--device", deviceIn(cwd), "--bundle", "pull.js"}, cwd);
  ASSERT_EQ(second.status, 0) << second.err;
  // Pulling from 0 returns every pushed row, created and updated alike, under updated, and it
  // keeps the deletion.
  EXPECT_EQ(second.lines(),
            std::vector<std::string>{
                R"(pulled {"modifications":{"created":[],"updated":[{"id":"m1","json_data":)"
                R"("{\"title\":\"Club Night\"}"},{"id":"p1","json_data":""},{"id":"p2",)"
                R"("json_data":"{}"}],"deleted":["m0"]}})"});
  EXPECT_EQ(second.err, "");
}

TEST(AppRunTest, AnUnknownOptionOrAMissingValueIsAUsageErrorAndRunsNothing) {
  auto cwd = scratch();
  const std::string usage =
      "usage: kourtly [--device DIR] [--bundle FILE] [--open-url URL]... "
      "[--continue-activity URL]... [--set-contrast high|normal]... [--show-activities]\n";
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"--open-uri", "kourtly://x"}, "kourtly: unknown option \"--open-uri\"\n"},
      {{"--open-uri", "x"}, "kourtly: unknown option \"--open-uri\"\n"},
      {{"--open-url"}, "kourtly: option \"--open-url\" needs a value\n"},
      {{"--show-activities", "--device"}, "kourtly: option \"--device\" needs a value\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    AppResult run = runApp(c.args, cwd);
    // Status 2 marks a usage error, and the message is followed by the usage line.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.line + usage);
    EXPECT_EQ(run.out, "");
    // Nothing ran: not even the default device was made.
    EXPECT_FALSE(std::filesystem::exists(deviceIn(cwd)));
  }
}

TEST(AppRunTest, AnEventWaitsForTheBundlesPromisesAndDueTimersSoEveryLateListenerHearsIt) {
  auto cwd = scratch();
  // Listeners added only after native promises have settled, and in a timer with no delay.
  std::ofstream(cwd + "/late.js") << R"(
    const a11y = requireModule("VxAccessibility");
    registerRootComponent("main", () => {
      (async () => {
        await requireModule("VxAlarmKit").getAuthorizationState();
        await requireModule("VxCloudSync").pullRecordChanges('{"lastPulledAt":0,"schemaVersion":1}');
        linking.addListener((url) => console.log("heard " + url));
      })();
      setTimeout(() => {
        a11y.addListener("onHighContrastChanged",
                         (e) => console.log("contrast " + e.isHighContrastEnabled));
      }, 0);
      return {};
    });
  )";
  // Ten runs, since the order must hold on every run and not by chance.
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE(run);
    AppResult result = runApp({"--device", deviceIn(cwd), "--bundle", "late.js", "--open-url",
                               "kourtly://a", "--set-contrast", "high", "--continue-activity",
                               "https://kourtly.app/b", "--set-contrast", "normal"},
                              cwd);
    EXPECT_EQ(result.status, 0) << result.err;
    // Every event is heard in command-line order, although the listeners were added only after
    // awaited native promises or in a zero-delay timer.
    EXPECT_EQ(result.lines(),
              (std::vector<std::string>{"heard kourtly://a", "contrast true",
                                        "heard https://kourtly.app/b", "contrast false"}));
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace

// A broken device.json is never guessed: the app refuses to start, with one line naming the
// file, the key and what it must be, and status 2.
// A device folder that cannot hold the device's state is refused before anything runs: one line
// naming the folder and why, status 2, and nothing made there or in the working folder.
TEST(AppRunTest, ADeviceFolderThatIsNoFolderOrLiesInProcRefusesTheStart) {
  auto cwd = scratch();
  std::string file = cwd + "/plain-file";
  std::ofstream(file) << "kept";
  // A plain file, a path beneath that file, and a folder in /proc are each refused.
  const std::pair<std::string, std::string> cases[] = {
      {file, "is not a folder"},
      {file + "/inner", "is not a folder"},
      {"/proc/self", "lies in /proc, where nothing can be kept"},
  };
  for (const auto& [device, why] : cases) {
    AppResult run = runApp({"--device", device}, cwd);
    EXPECT_EQ(run.status, 2) << device;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kourtly: device folder " + device + ": " + why + "\n");
  }
  // The working folder still holds only the plain file, so nothing was made there.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cwd),
                          std::filesystem::directory_iterator()),
            1);
  std::ifstream in(file);
  // The plain file keeps its content after every refused run.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
}

TEST(AppRunTest, ABrokenDeviceSettingRefusesTheStart) {
  auto cwd = scratch();
  std::string device = deviceIn(cwd);
  std::filesystem::create_directories(device);
  // -1 lies below the allowed range of 0 to 1000000000.
  std::ofstream(device + "/device.json") << R"({"maxAlarms":-1})";
  AppResult run = runApp({"--device", device}, cwd);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  // The one line names the settings file, the key and the allowed range.
  EXPECT_EQ(run.err,
            "kourtly: device settings " + device +
                "/device.json: \"maxAlarms\": must be a whole number from 0 to 1000000000\n");
}
