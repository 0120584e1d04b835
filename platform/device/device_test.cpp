#include "platform/device/device.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/device/test_support.h"
#include "platform/foundation/durable_file.h"
#include "platform/foundation/process_info.h"
#include "platform/foundation/test_support_program.h"

using device::Device;
using device::OperatingSystemVersion;

using device::testing::DeviceTest;

// Missing parts count as zero, so "16.2" equals "16.2.0", and each part compares as a number, so
// 16.10 is above 16.9; empty parts, a fourth part, a sign and spaces are refused.
TEST(OperatingSystemVersion, ComparesAsThePlatform) {
  auto v = [](const char* t) { return OperatingSystemVersion::parse(t).value(); };
  EXPECT_EQ(v("16.2"), v("16.2.0"));
  EXPECT_GT(v("16.10"), v("16.9"));
  EXPECT_GE(v("16.2.1"), v("16.2"));
  EXPECT_LT(v("16.1.9"), v("16.2"));
  EXPECT_GE(v("26"), v("18.0.0"));
  for (const char* bad : {"", "16.", "x", "16.2.1.4", "-1", "16 .2"}) {
    EXPECT_FALSE(OperatingSystemVersion::parse(bad).has_value()) << bad;
  }
}

TEST_F(DeviceTest, DefaultsAndSettings) {
  std::string dir = deviceFolder().string();
  auto& d = Device::current();
  // No device.json exists yet, so every read gives its default.
  EXPECT_EQ(d.osVersion().value(), (OperatingSystemVersion{26, 0, 0}));
  EXPECT_EQ(d.screenWidth().value(), 393);
  EXPECT_EQ(d.screenHeight().value(), 852);
  // Written mid-test: the next read sees it because nothing is cached.
  std::ofstream(dir + "/device.json") << R"({"osVersion":"16.2.1","screenWidth":430})";
  EXPECT_EQ(d.osVersion().value(), (OperatingSystemVersion{16, 2, 1}));
  EXPECT_EQ(d.screenWidth().value(), 430);
  // The key is absent, so the fallback true is returned.
  EXPECT_TRUE(d.boolSetting("liveActivitiesEnabled", true).value());
}

TEST_F(DeviceTest, BrokenSettingsAreClearErrors) {
  std::string dir = deviceFolder().string();
  auto& d = Device::current();
  // Both values are of the wrong kind: a number where a version string is expected, and a string
  // where a number is expected.
  std::ofstream(dir + "/device.json") << R"({"osVersion":18,"screenWidth":"wide"})";
  auto version = d.osVersion();
  ASSERT_FALSE(version.has_value());
  EXPECT_NE(version.error().localizedDescription().find("\"osVersion\""), std::string::npos);
  EXPECT_NE(version.error().localizedDescription().find("device.json"), std::string::npos);
  EXPECT_FALSE(d.screenWidth().has_value());
  // trunc drops the earlier content, so only this key decides the read.
  std::ofstream(dir + "/device.json", std::ios::trunc) << R"({"osVersion":"eighteen"})";
  EXPECT_FALSE(d.osVersion().has_value());
  std::ofstream(dir + "/device.json", std::ios::trunc) << "{not json";
  // screenHeight is not in the file at all, yet it fails: a file that is not JSON fails every
  // read, not just the keys it breaks.
  auto broken = d.screenHeight();
  ASSERT_FALSE(broken.has_value());
  EXPECT_NE(broken.error().localizedDescription().find("not valid JSON"), std::string::npos);
}

TEST_F(DeviceTest, SettingsOfTheWrongKindAreErrorsNamingFileAndKey) {
  std::string dir = deviceFolder().string();
  auto& d = Device::current();
  EXPECT_EQ(d.colorScheme().value(), device::ColorScheme::light);
  struct Case {
    const char* json;
    const char* key;
  } cases[] = {
      {R"({"colorScheme":1})", "colorScheme"},      {R"({"colorScheme":"blue"})", "colorScheme"},
      {R"({"screenWidth":"wide"})", "screenWidth"}, {R"({"screenWidth":-5})", "screenWidth"},
      {R"({"screenHeight":0})", "screenHeight"},
  };
  for (const auto& c : cases) {
    std::ofstream(dir + "/device.json", std::ios::trunc) << c.json;
    // Every case is valid JSON, so settings() succeeds and only the typed read fails.
    auto settings = d.settings().value();
    // Picks the typed read that matches the case's key; -5 and 0 have the right kind but fail the
    // rule "above 0".
    auto failed = std::string(c.key) == "colorScheme"   ? settings.colorScheme().error()
                  : std::string(c.key) == "screenWidth" ? settings.screenWidth().error()
                                                        : settings.screenHeight().error();
    EXPECT_NE(failed.localizedDescription().find(std::string("\"") + c.key + "\""),
              std::string::npos)
        << c.json << ": " << failed.localizedDescription();
    // The error names the full path, not just "device.json".
    EXPECT_NE(failed.localizedDescription().find(dir + "/device.json"), std::string::npos);
  }
  std::ofstream(dir + "/device.json", std::ios::trunc) << R"({"colorScheme":"dark"})";
  EXPECT_EQ(d.colorScheme().value(), device::ColorScheme::dark);
}

// A limit such as "maxAlarms" is a whole number from 0 to 10^9; anything else names the key and
// the range.
TEST_F(DeviceTest, CountsAreWholeNumbersFromZeroToOneBillion) {
  std::string file = deviceFolder().string() + "/device.json";
  auto& d = Device::current();
  // The key is absent, so the fallback 64 is returned.
  EXPECT_EQ(d.countSetting("maxAlarms", 64).value(), 64);
  // "2.0" counts as whole; std::stol("2.0") reads 2, which matches. The bound 1000000000 itself is
  // allowed.
  for (const char* good : {"0", "2", "2.0", "1000000000"}) {
    std::ofstream(file, std::ios::trunc) << R"({"maxAlarms":)" << good << "}";
    EXPECT_EQ(d.countSetting("maxAlarms", 64).value(), std::stol(good)) << good;
  }
  const std::string range = "must be a whole number from 0 to 1000000000";
  const struct {
    const char* json;
    std::string mustBe;
  } cases[] = {{"2.5", range},
               {"-1", range},
               {"1000000001", range},
               {"1e10", range},
               {"\"many\"", "must be a number"},
               {"null", "must be a number"}};
  // 2.5 is fractional, -1 is below the range, and 1000000001 and 1e10 are above it; "many" and
  // null are the wrong kind, so their message is "must be a number" instead of the range.
  for (const auto& c : cases) {
    std::ofstream(file, std::ios::trunc) << R"({"maxAlarms":)" << c.json << "}";
    auto count = d.countSetting("maxAlarms", 64);
    ASSERT_FALSE(count.has_value()) << c.json;
    EXPECT_EQ(count.error().localizedDescription(),
              "device settings " + file + ": \"maxAlarms\": " + c.mustBe)
        << c.json;
  }
}

TEST_F(DeviceTest, AFileThatCannotBeReadIsAnErrorNotTheDefaults) {
  std::string dir = deviceFolder().string();
  std::string file = dir + "/device.json";
  auto& d = Device::current();
  auto failure = [&] {
    auto version = d.osVersion();
    return version ? std::string("(read)") : version.error().localizedDescription();
  };
  // Reading the file fails, and the system's reason follows "cannot be read: ", so only the prefix
  // is matched.
  std::filesystem::create_symlink(file, file);  // a link to itself: a loop
  EXPECT_NE(failure().find(file + ": cannot be read: "), std::string::npos) << failure();
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  EXPECT_EQ(failure(), "device settings " + file + ": is a directory, not a file");
  std::filesystem::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);  // opened without blocking, judged by its type
  EXPECT_EQ(failure(), "device settings " + file + ": is not a regular file");
  std::filesystem::remove(file);
  // 1 MiB of spaces plus "{}" is 3 bytes over the limit; the size check refuses it, even though
  // the text would be valid JSON.
  std::ofstream(file) << std::string(1024 * 1024 + 1, ' ') << "{}";
  EXPECT_EQ(failure(), "device settings " + file + ": is larger than 1 MiB");
  // 65 nested arrays, one level past the limit of 64.
  std::ofstream(file, std::ios::trunc) << std::string(65, '[') << std::string(65, ']');
  EXPECT_EQ(failure(), "device settings " + file + ": is nested more than 64 levels deep");
  // A link to nowhere is no file: the defaults.
  std::filesystem::remove(file);
  // A dangling link counts as no file, not as an unreadable one.
  std::filesystem::create_symlink(dir + "/absent.json", file);
  EXPECT_EQ(d.osVersion().value(), (OperatingSystemVersion{26, 0, 0}));
}

// The names in `folder`, sorted.
std::vector<std::string> entriesOf(const std::filesystem::path& folder) {
  // Sorted so that comparisons do not depend on the order the directory is listed in.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Several apps on one device change its settings at once: each change is a read, change and
// write under a lock that holds across processes, so none is lost, no reader sees half a file
// and no temporary file stays behind.
TEST_F(DeviceTest, ProcessesChangingSettingsAtOnceLoseNoChange) {
  // 4 processes each write 60 keys of their own plus the shared key "highContrast", so every round
  // contends for the lock; all 240 own keys must survive.
  constexpr int kProcesses = 4;
  constexpr int kChanges = 60;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    // The child inherits the parent's selected device folder, so all children share one
    // device.json.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A child's EXPECT failures would never reach the parent, so failures are counted and
      // reported through the exit status.
      int failures = 0;
      for (int i = 0; i < kChanges; ++i) {
        std::string key = "p" + std::to_string(p) + "-" + std::to_string(i);
        // Each key "p<process>-<round>" is unique and holds its round number.
        if (!Device::current().writeSetting(key, std::to_string(i))) ++failures;
        if (!Device::current().writeSetting("highContrast", i % 2 ? "true" : "false")) ++failures;
        // A read taken while other processes write must parse, which shows that no half-written
        // file is ever seen.
        if (!Device::current().settings()) ++failures;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  for (pid_t child : children) EXPECT_EQ(foundation::testing::waitForExit(child), 0);
  auto settings = Device::current().settings().value();
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kChanges; ++i) {
      std::string key = "p" + std::to_string(p) + "-" + std::to_string(i);
      // The fallback -1 lies outside the written values 0 to 59, so a lost key cannot pass.
      EXPECT_EQ(settings.number(key, -1).value(), i) << key;
    }
  }
  // Only the file and its lock remain: no temporary file is left behind.
  EXPECT_EQ(entriesOf(deviceFolder()),
            (std::vector<std::string>{"device.json", "device.json.lock"}));
}

// A writer killed in the middle of its durable write leaves its temporary file; the next
// writer, holding the lock, removes such leftovers and nothing else.
TEST_F(DeviceTest, AWriteRemovesTemporariesThatAKilledWriterLeft) {
  // This first write creates device.json.
  ASSERT_TRUE(Device::current().writeSetting("maxAlarms", "3"));
  std::string pattern = foundation::temporaryNamePatternFor("device.json");
  for (const char* random : {"Ab3xY9", "000000"}) {
    // Replacing the pattern's last six characters with six others gives names a killed writer
    // could have left; each holds a cut-off object.
    std::string stray = pattern.substr(0, pattern.size() - 6) + random;
    std::ofstream(deviceFolder() / stray) << "{\"maxAlarms\":";
  }
  ASSERT_TRUE(Device::current().writeSetting("highContrast", "true"));
  EXPECT_EQ(entriesOf(deviceFolder()),
            (std::vector<std::string>{"device.json", "device.json.lock"}));
  // The broken leftovers are gone and the real file is intact.
  EXPECT_EQ(Device::current().countSetting("maxAlarms", 64).value(), 3);

  // Names of another form are not the write's own: they stay.
  const std::vector<std::string> others = {".device.json.old", ".device.json.Ab3xY9.1",
                                           ".notes.json.Ab3xY9", "device.json.Ab3xY9"};
  for (const auto& other : others) std::ofstream(deviceFolder() / other) << "kept";
  ASSERT_TRUE(Device::current().writeSetting("highContrast", "false"));
  std::vector<std::string> expected = others;
  expected.insert(expected.end(), {"device.json", "device.json.lock"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entriesOf(deviceFolder()), expected);
}

TEST_F(DeviceTest, AWriteKeepsOtherKeysAndRefusesWhatIsNotJSON) {
  auto& d = Device::current();
  // The value is JSON text, so a string needs its quotes.
  ASSERT_TRUE(d.writeSetting("osVersion", "\"16.2\""));
  ASSERT_TRUE(d.writeSetting("maxAlarms", "3"));
  // "16.2" reads as 16.2.0.
  EXPECT_EQ(d.osVersion().value(), (OperatingSystemVersion{16, 2, 0}));
  EXPECT_EQ(d.countSetting("maxAlarms", 64).value(), 3);
  // The explicit length 6 keeps the NUL and the "x" after it inside the value.
  for (std::string_view bad : {std::string_view("tru"), std::string_view("true\0x", 6)}) {
    auto refused = d.writeSetting("highContrast", bad);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().localizedDescription().find("not valid JSON"), std::string::npos);
  }
  // A broken file is not overwritten: the person's other settings would be lost.
  std::string file = deviceFolder().string() + "/device.json";
  // 17 bytes: a valid object followed by a NUL and "x". Refusing to write keeps maxAlarms from
  // being lost.
  std::ofstream(file, std::ios::trunc) << std::string("{\"maxAlarms\":3}\0x", 17);
  auto refused = d.writeSetting("highContrast", "true");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().localizedDescription(),
            "device settings " + file + ": is not valid JSON");
}

// JSON text never holds a raw NUL byte: after the object or inside it, it is not valid JSON.
TEST_F(DeviceTest, ANulByteAnywhereIsNotValidJSON) {
  // A NUL after the object, after the object with more text behind it, in place of a value, and
  // raw inside a string; explicit sizes keep the bytes after the NUL.
  for (std::string text : {std::string("{}\0", 3), std::string("{\"osVersion\":\"16.2\"}\0x", 22),
                           std::string("{\"a\":\0 1}", 9), std::string("{\"a\":\"b\0\"}", 10)}) {
    auto settings = device::DeviceSettings::parse(text, "/d/device.json");
    ASSERT_FALSE(settings) << text;
    EXPECT_EQ(settings.error().localizedDescription(),
              "device settings /d/device.json: is not valid JSON");
  }
  // An escaped NUL is a character of a string, which a folder name may not hold.
  auto escaped = device::DeviceSettings::parse(R"({"cloudKitDirectory":"a\u0000b"})", "/d/x");
  ASSERT_TRUE(escaped);
  EXPECT_FALSE(escaped->check());
}

// Every key of the device table is checked when a program starts; the first broken one is one
// line naming the file, the key and what it must be.
// The start-up check looks at the folder without making it: a missing one is made when first
// used; what is not a folder, or lies in /proc, is refused. (The programs' lines are shown by
// their own tests.)
TEST_F(DeviceTest, CheckSettingsRefusesADeviceFolderThatCannotHoldTheDevice) {
  // A plain file, used as a device folder and as the parent of one.
  std::string file = (folder / "plain").string();
  std::ofstream(file) << "";
  const std::pair<std::string, const char*> cases[] = {
      {(folder / "missing" / "deeper").string(), nullptr},
      {file, "is not a folder"},
      {file + "/inner", "is not a folder"},
      {"/proc/self/fd", "lies in /proc, where nothing can be kept"},
      {"/proc/no-such-folder", "lies in /proc, where nothing can be kept"},
  };
  for (const auto& [directory, why] : cases) {
    Device::select(directory);
    auto checked = Device::current().checkSettings();
    if (!why) {
      EXPECT_TRUE(checked.has_value()) << directory;
      continue;
    }
    ASSERT_FALSE(checked.has_value()) << directory;
    EXPECT_EQ(checked.error().code(), static_cast<int>(device::DeviceError::invalidFolder));
    EXPECT_EQ(checked.error().localizedDescription(), "device folder " + directory + ": " + why);
  }
  // The check created nothing, not even the missing parent.
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
  Device::select(deviceFolder().string());
}

TEST_F(DeviceTest, CheckSettingsNamesTheBrokenKeyAndWhatItMustBe) {
  std::string file = deviceFolder().string() + "/device.json";
  // With no file, every default passes.
  EXPECT_TRUE(Device::current().checkSettings());  // no file: every default
  // Every known key holds a valid value, some at the edge of their range (0 seconds, 0 alarms);
  // the unknown key "someOtherKey" is allowed.
  std::ofstream(file) << R"({"osVersion":"16.2.1","screenWidth":430,"screenHeight":900,
    "liveActivitiesEnabled":false,"maxLiveActivities":2,"colorScheme":"dark",
    "iCloudAccount":false,"iCloudContainer":true,"iCloudDownloadSeconds":0,"network":false,
    "cloudKitDirectory":"/shared/cloudkit","highContrast":true,"alarmAuthorization":"denied",
    "alarmAuthorizationAnswer":"denied","maxAlarms":0,"someOtherKey":[1]})";
  EXPECT_TRUE(Device::current().checkSettings());
  struct Case {
    const char* json;
    const char* mustBe;
  } cases[] = {
      {R"({"osVersion":"abc"})",
       R"("osVersion": must be a version such as "26.0" or "16.2.1", not "abc")"},
      // A value is shown as a JSON string: a line break or a NUL in it cannot end the line.
      {R"({"osVersion":"1\u0000\"2"})",
       R"("osVersion": must be a version such as "26.0" or "16.2.1", not "1\u0000\"2")"},
      {R"({"screenWidth":0})", R"("screenWidth": must be a number of points above 0)"},
      {R"({"screenHeight":"tall"})", R"("screenHeight": must be a number)"},
      {R"({"liveActivitiesEnabled":"yes"})", R"("liveActivitiesEnabled": must be true or false)"},
      {R"({"maxLiveActivities":1.5})",
       R"("maxLiveActivities": must be a whole number from 0 to 1000000000)"},
      {R"({"colorScheme":"blue"})", R"("colorScheme": must be "light" or "dark", not "blue")"},
      {R"({"iCloudAccount":"yes"})", R"("iCloudAccount": must be true or false)"},
      {R"({"iCloudContainer":1})", R"("iCloudContainer": must be true or false)"},
      {R"({"iCloudDownloadSeconds":-1})",
       R"("iCloudDownloadSeconds": must be a number of seconds of at least 0)"},
      {R"({"network":null})", R"("network": must be true or false)"},
      {R"({"cloudKitDirectory":7})", R"("cloudKitDirectory": must be a string)"},
      {R"({"highContrast":"on"})", R"("highContrast": must be true or false)"},
      {R"({"alarmAuthorization":true})", R"("alarmAuthorization": must be a string)"},
      {R"({"alarmAuthorization":"maybe"})",
       R"("alarmAuthorization": must be "notDetermined", "denied" or "authorized", not "maybe")"},
      {R"({"alarmAuthorization":"a\nb"})",
       R"("alarmAuthorization": must be "notDetermined", "denied" or "authorized", not "a\nb")"},
      {R"({"alarmAuthorizationAnswer":"notDetermined"})",
       R"("alarmAuthorizationAnswer": must be "authorized" or "denied", not "notDetermined")"},
      {R"({"maxAlarms":-1})", R"("maxAlarms": must be a whole number from 0 to 1000000000)"},
      {"[]", "is not a JSON object"},
  };
  // Each case's file holds only the broken key, so that key is the first error.
  for (const auto& c : cases) {
    std::ofstream(file, std::ios::trunc) << c.json;
    auto checked = Device::current().checkSettings();
    ASSERT_FALSE(checked) << c.json;
    EXPECT_EQ(checked.error().localizedDescription(), "device settings " + file + ": " + c.mustBe);
  }
}

// A version that breaks while a program runs turns no feature on: it reads as 0, below every
// feature's minimum, and is reported once.
TEST_F(DeviceTest, ABrokenVersionReadsAsNoVersionAndIsReportedOnce) {
  auto& info = foundation::ProcessInfo::processInfo();
  // No osVersion is set, so the default 26.0 passes.
  EXPECT_TRUE(info.isOperatingSystemAtLeast({26, 0, 0}));
  // Sets osVersion to a value that is not a version.
  setting("osVersion", "\"abc\"");
  ::testing::internal::CaptureStderr();
  // An unreadable version reads as 0.0.0, so no minimum is met.
  EXPECT_EQ(info.operatingSystemVersion(), (OperatingSystemVersion{0, 0, 0}));
  EXPECT_FALSE(info.isOperatingSystemAtLeast({15, 0, 0}));
  std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors.find("Device: device settings "), 0u) << errors;
  // Two reads of the same broken key print one line: a given error is reported once per process.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  setting("osVersion", "\"16.2\"");
  // A repaired value is read again, so the broken state was not cached.
  EXPECT_EQ(info.operatingSystemVersion(), (OperatingSystemVersion{16, 2, 0}));
}
