// Runs the built app with bundles whose promise callbacks throw: each error is reported on
// standard error and the app goes on to its end.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/device/test_support.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/test_support_program.h"

namespace {

// Splits text at '\n' and keeps only the lines that a newline ends; any text after the last
// newline is dropped, so "a\nb" gives {"a"}.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

TEST(ScriptErrorsAppTest, ErrorsThrownInPromiseCallbacksAreReportedAndTheAppGoesOn) {
  auto cwd = foundation::testing::freshTestFolder().string();
  // The bundle throws in a then, in a catch, in an already resolved promise and after an await,
  // and it also schedules a timer to show that the run continues.
  std::ofstream(cwd + "/b.js") << R"(const sync = requireModule("VxCloudSync");
const pull = () => sync.pullRecordChanges('{"lastPulledAt":0,"schemaVersion":1}');
registerRootComponent("main", () => {
  pull().then(() => { throw new Error("in then"); });
  sync.pullRecordChanges("not json").catch((e) => { throw new Error("in catch " + e.code); });
  Promise.resolve().then(() => { throw new TypeError("in a resolved promise"); });
  (async () => {
    await pull();
    throw new Error("after await");
  })();
  pull().then(() => setTimeout(() => console.log("went on"), 10));
  return {};
});
)";
  foundation::testing::ProgramOptions options;
  options.workingFolder = cwd;
  // The bundle path is relative, so the run uses the fresh folder as its working folder.
  auto run = foundation::testing::runProgram(
      KOURTLY_APP_PATH,
      {"--device", device::testing::deviceFolderIn(cwd).string(), "--bundle", "b.js"}, options);
  // Thrown errors in callbacks do not change the exit status.
  EXPECT_EQ(run.status, 0) << run.err;
  // Standard output holds only the timer's line, printed after all four throws.
  EXPECT_EQ(run.lines(), std::vector<std::string>{"went on"}) << run.out;
  auto errors = linesOf(run.err);
  // Sorting makes the check independent of the order in which the rejections are reported; the
  // expected list below is already sorted.
  std::sort(errors.begin(), errors.end());
  const std::string path = cwd + "/b.js";
  // The catch case carries the error code from decoding "not json", and each entry names the
  // script line that threw.
  std::vector<std::string> expected = {
      "script error in an unhandled rejection: Error: after await (" + path + ":line 9)",
      "script error in an unhandled rejection: Error: in catch ERR_DECODE_JSON (" + path +
          ":line 5)",
      "script error in an unhandled rejection: Error: in then (" + path + ":line 4)",
      "script error in an unhandled rejection: TypeError: in a resolved promise (" + path +
          ":line 6)",
  };
  EXPECT_EQ(errors, expected) << run.err;
}

}  // namespace
