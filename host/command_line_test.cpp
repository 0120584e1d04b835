/*
 * Checks CommandLine::parse on a full command line and on one holding only the program name, then
 * on a table of bad command lines whose exact error messages it compares. The first test also
 * shows that the bundle path is made absolute against the working directory. It shows that events
 * of different kinds keep their relative order, while --device and --bundle are not events.
 */
#include "host/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace host {
namespace {

TEST(CommandLineTest, ReadsEveryOptionWithEventsInCommandLineOrder) {
  auto parsed = CommandLine::parse({"kourtly", "--device", "d", "--continue-activity",
                                    "https://a/1", "--set-contrast", "high", "--bundle", "b.js",
                                    "--show-activities", "--open-url", "kourtly://b"});
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->deviceDirectory, "d");
  // The expected path is the current directory joined with "b.js", which is what absolutePath
  // returns when std::filesystem::absolute succeeds.
  EXPECT_EQ(parsed->bundlePath, (std::filesystem::current_path() / "b.js").string());
  EXPECT_TRUE(parsed->showActivities);
  EXPECT_EQ(parsed->events,
            (std::vector<InjectedEvent>{{InjectedEvent::Kind::continueActivity, "https://a/1"},
                                        {InjectedEvent::Kind::setContrast, "high"},
                                        {InjectedEvent::Kind::openURL, "kourtly://b"}}));

  // With only argv[0], both optionals stay unset, showActivities stays false and events stays
  // empty.
  auto none = CommandLine::parse({"kourtly"});
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->deviceDirectory);
  EXPECT_FALSE(none->bundlePath);
  EXPECT_FALSE(none->showActivities);
  EXPECT_TRUE(none->events.empty());
}

// The cases "--bundle --show-activities" and "--set-contrast --open-url x" show that a following
// option is never taken as the value, even when a value comes after it.
TEST(CommandLineTest, AnUnknownOptionOrAMissingValueIsAUsageErrorNamingIt) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"kourtly", "--open-uri", "kourtly://x"}, "unknown option \"--open-uri\""},
      {{"kourtly", "-h"}, "unknown option \"-h\""},
      {{"kourtly", "--open-url"}, "option \"--open-url\" needs a value"},
      {{"kourtly", "--device"}, "option \"--device\" needs a value"},
      // An empty value is no value: "--device ''" would otherwise pick the default device.
      {{"kourtly", "--device", ""}, "option \"--device\" needs a value"},
      {{"kourtly", "--bundle", "", "--show-activities"}, "option \"--bundle\" needs a value"},
      {{"kourtly", "--open-url", ""}, "option \"--open-url\" needs a value"},
      {{"kourtly", "--continue-activity", ""}, "option \"--continue-activity\" needs a value"},
      {{"kourtly", "--set-contrast", ""}, "option \"--set-contrast\" needs a value"},
      {{"kourtly", "--bundle", "--show-activities"}, "option \"--bundle\" needs a value"},
      {{"kourtly", "--set-contrast", "--open-url", "x"}, "option \"--set-contrast\" needs a value"},
      {{"kourtly", "--show-activities", "kourtly://x"}, "unexpected argument \"kourtly://x\""},
  };
  // ASSERT_FALSE stops the test at the first case that parses, so parsed.error() is only read from
  // a failed parse.
  for (const auto& c : cases) {
    auto parsed = CommandLine::parse(c.arguments);
    ASSERT_FALSE(parsed) << c.message;
    EXPECT_EQ(parsed.error().message, c.message);
  }
}

}  // namespace
}  // namespace host
