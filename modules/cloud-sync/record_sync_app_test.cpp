// The record push and pull through the built app, as bundles use them: apps on two devices that
// share one cloud database (their "cloudKitDirectory"), each app its own process, pushing and
// pulling at the same time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/test_support.h"
#include "platform/foundation/test_support_program.h"

namespace {

namespace fs = std::filesystem;
using foundation::testing::ProgramResult;
using foundation::testing::RunningProgram;

// Starts the app on `device` with `bundle`, kept in the file <name>.js of `folder`, where it runs.
RunningProgram startApp(const fs::path& folder, const std::string& name, const fs::path& device,
                        const std::string& bundle) {
  fs::path bundlePath = folder / (name + ".js");
  std::ofstream(bundlePath) << bundle;
  return foundation::testing::startProgram(
      KOURTLY_APP_PATH, {"--device", device.string(), "--bundle", bundlePath.string()},
      {.workingFolder = folder});
}
// The same, until the app has ended.
ProgramResult runApp(const fs::path& folder, const std::string& name, const fs::path& device,
                     const std::string& bundle) {
  return startApp(folder, name, device, bundle).wait();
}

// Pulls from the bundle's last answer, again and again, until it has seen the row "done" (pushed
// after every other row), then tells how many rows it saw. Rows pushed before "done" that no
// pull reported are lost for good: every later pull starts after them.
std::string pullerBundle(int expected) {
  return R"(
    const sync = requireModule("VxCloudSync");
    const seen = new Set();
    let pulls = 0;
    function pull(since) {
      pulls++;
      return sync.pullRecordChanges(JSON.stringify({lastPulledAt: since, schemaVersion: 1}))
        .then((text) => {
          const answer = JSON.parse(text);
          for (const row of answer.changes.modifications.updated) seen.add(row.id);
          if (seen.has("done") || pulls > 200000) {
            console.log("seen " + (seen.size - (seen.has("done") ? 1 : 0)) + " of )" +
         std::to_string(expected) + R"( after " + pulls + " pulls");
            return;
          }
          return pull(answer.timestamp);
        })
        .catch((e) => console.log("pull failed " + e.code + " " + e.message));
    }
    registerRootComponent("main", () => { pull(0); return {}; });
  )";
}

std::string rowsText(const std::string& prefix, int count) {
  return "Array.from({length: " + std::to_string(count) + "}, (_, i) => ({id: " + prefix +
         " + i, json_data: '{\"n\":' + i + '}'}))";
}

class RecordSyncAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = foundation::testing::freshTestFolder();
    account = folder / "account";
    fs::create_directories(account);
  }
  // A device of its own whose cloud database is the shared one.
  fs::path device(const std::string& name, const std::string& extraSettings = "") {
    fs::path path = folder / name;
    fs::create_directories(path);
    std::ofstream(path / "device.json")
        << "{\"cloudKitDirectory\":\"" << account.string() << "\"" << extraSettings << "}\n";
    return path;
  }
  static std::string seen(int count, int expected) {
    return "seen " + std::to_string(count) + " of " + std::to_string(expected);
  }
  fs::path folder, account;
};

TEST_F(RecordSyncAppTest, APullerOnASecondDeviceGetsEveryRowOfThirtyPushesOf399) {
  fs::path pusherDevice = device("pusher"), pullerDevice = device("puller");
  // The first device: 30 pushes of 399 rows, one after another, then the row "done".
  std::string pusher = R"(
    const sync = requireModule("VxCloudSync");
    function push(k) {
      const created = k < 30 ? )" +
                       rowsText("'p' + k + '-'", 399) + R"( : [{id: "done", json_data: ""}];
      return sync.pushRecordChanges(JSON.stringify({
          changes: {modifications: {created, updated: [], deleted: []}}, lastPulledAt: 0}))
        .then(() => k < 30 ? push(k + 1) : console.log("pushed"))
        .catch((e) => console.log("push failed " + e.code + " " + e.message));
    }
    registerRootComponent("main", () => { push(0); return {}; });
  )";
  RunningProgram puller = startApp(folder, "puller", pullerDevice, pullerBundle(30 * 399));
  RunningProgram pushing = startApp(folder, "pusher", pusherDevice, pusher);
  ProgramResult pushed = pushing.wait(), pulled = puller.wait();
  EXPECT_EQ(pushed.status, 0) << pushed.err;
  EXPECT_EQ(pulled.status, 0) << pulled.err;
  EXPECT_EQ(pushed.lines(), std::vector<std::string>{"pushed"});
  ASSERT_EQ(pulled.lines().size(), 1u);
  EXPECT_EQ(pulled.lines()[0].substr(0, pulled.lines()[0].find(" after ")), seen(11970, 11970));
}

TEST_F(RecordSyncAppTest, OneAppPushing4000RowsWithPullsBesideItPullsThemAll) {
  // One push of 4,000 rows (ten operations); pulls loop from each answer until it has resolved,
  // and one more pull from the last answer ends it.
  std::string bundle = R"(
    const sync = requireModule("VxCloudSync");
    const seen = new Set();
    let pushed = false, pulls = 0;
    function pull(since) {
      pulls++;
      const last = pushed;  // the push had resolved before this pull began
      return sync.pullRecordChanges(JSON.stringify({lastPulledAt: since, schemaVersion: 1}))
        .then((text) => {
          const answer = JSON.parse(text);
          for (const row of answer.changes.modifications.updated) seen.add(row.id);
          if (last) return console.log("seen " + seen.size + " of 4000 after " + pulls + " pulls");
          return pull(answer.timestamp);
        });
    }
    registerRootComponent("main", () => {
      const created = )" +
                       rowsText("'row-'", 4000) +
                       R"(;
      sync.pushRecordChanges(JSON.stringify({
          changes: {modifications: {created, updated: [], deleted: []}}, lastPulledAt: 0}))
        .then(() => { pushed = true; })
        .catch((e) => console.log("push failed " + e.code + " " + e.message));
      pull(0).catch((e) => console.log("pull failed " + e.code + " " + e.message));
      return {};
    });
  )";
  ProgramResult app = runApp(folder, "app", device("single"), bundle);
  EXPECT_EQ(app.status, 0) << app.err;
  ASSERT_EQ(app.lines().size(), 1u);
  EXPECT_EQ(app.lines()[0].substr(0, app.lines()[0].find(" after ")), seen(4000, 4000));
}

TEST_F(RecordSyncAppTest, ADeviceThatPulledWhileOfflineGetsTheRowPushedMeanwhile) {
  fs::path pusherDevice = device("pusher");
  auto pullOnce = [&](const std::string& name, const fs::path& on, const std::string& since) {
    ProgramResult app = runApp(folder, name, on,
                               R"(
      registerRootComponent("main", () => {
        requireModule("VxCloudSync").pullRecordChanges('{"lastPulledAt":)" +
                                   since + R"(,"schemaVersion":1}')
          .then((text) => {
            const answer = JSON.parse(text);
            console.log(JSON.stringify(answer.timestamp));
            console.log(answer.changes.modifications.updated.map((row) => row.id).join(","));
          });
        return {};
      });
    )");
    EXPECT_EQ(app.status, 0) << app.err;
    auto lines = app.lines();
    EXPECT_EQ(lines.size(), 2u);
    lines.resize(2);
    return lines;
  };
  auto first = pullOnce("first", device("puller"), "0");
  ASSERT_FALSE(first[0].empty());
  EXPECT_EQ(first[1], "");

  ProgramResult push = runApp(folder, "push", pusherDevice, R"(
    registerRootComponent("main", () => {
      requireModule("VxCloudSync").pushRecordChanges(JSON.stringify({lastPulledAt: 0, changes:
          {modifications: {created: [{id: "meanwhile", json_data: "{}"}], updated: [],
                           deleted: []}}}))
        .then(() => console.log("pushed"));
      return {};
    });
  )");
  EXPECT_EQ(push.status, 0) << push.err;
  EXPECT_EQ(push.lines(), std::vector<std::string>{"pushed"});

  // Offline: the pull resolves as if nothing changed, and keeps the time it was asked for.
  auto offline = pullOnce("offline", device("puller", ",\"network\":false"), first[0]);
  EXPECT_EQ(offline[0], first[0]);
  EXPECT_EQ(offline[1], "");
  auto online = pullOnce("online", device("puller"), offline[0]);
  EXPECT_EQ(online[1], "meanwhile");
}

}  // namespace
