#include "platform/activitykit/activity_drawings.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "platform/activitykit/activity_store.h"
#include "platform/activitykit/extension_process.h"
#include "platform/activitykit/test_support.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/test_support_program.h"

namespace activitykit::testing {
namespace {

// With this variable set, the test program is an extension that answers its first request with
// the descriptors it holds ("0 1 2"), before any test runs.
constexpr const char* kListDescriptors = "KOURTLY_LIST_DESCRIPTORS_FOR_TESTING";
[[maybe_unused]] const bool listsDescriptors = [] {
  if (!std::getenv(kListDescriptors)) return false;
  char c;
  while (read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
  }
  std::string answer = "{\"descriptors\":\"";
  if (DIR* dir = opendir("/proc/self/fd")) {
    std::vector<int> held;
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      int fd = std::atoi(entry->d_name);
      if (fd != dirfd(dir)) held.push_back(fd);
    }
    closedir(dir);
    std::sort(held.begin(), held.end());
    for (size_t i = 0; i < held.size(); ++i) answer += (i ? " " : "") + std::to_string(held[i]);
  }
  answer += "\"}\n";
  ssize_t ignored = write(STDOUT_FILENO, answer.data(), answer.size());
  (void)ignored;
  _exit(0);
}();

// Stand-ins for the widget extension: shell scripts that note each start and each request in
// the test's folder and answer as the script's `answer` says.
class DrawingTest : public DeviceTest {
 protected:
  void TearDown() override {
    DeviceTest::TearDown();
    foundation::Clock::useSystemClockForTesting();
  }

  std::string extension(const std::string& name, const std::string& body) {
    // The scripts' bundle: the test's folder, whose Info.json names the kinds they draw.
    std::ofstream(folder / "Info.json")
        << R"({"WidgetKinds":[{"kind":"ScoreWidget","attributesType":"ScoreAttributes"}]})";
    auto path = folder / name;
    std::ofstream(path) << "#!/bin/sh\n"
                        << "echo \"$@\" >> '" << (folder / "starts").string() << "'\n"
                        << body;
    chmod(path.c_str(), 0755);
    return path.string();
  }
  // Shell lines that note the request in $line and answer it with a drawing whose rendering
  // names the presentation.
  std::string answerToLine() {
    return "  printf '%s\\n' \"$line\" >> '" + (folder / "requests").string() + "'\n" +
           "  p=$(printf '%s' \"$line\" | sed -n 's/.*\"presentation\":\"\\([^\"]*\\)\".*/\\1/p')\n"
           "  printf '{\"presentation\":\"%s\",\"tree\":{},\"rendering\":\"drawn %s\\\\n\"}\\n' "
           "\"$p\" \"$p\"\n";
  }
  // Answers every request with a drawing whose rendering names the presentation.
  std::string drawingExtension(bool servesOneRequestOnly = false) {
    std::string answer = answerToLine();
    return extension("draws", servesOneRequestOnly
                                  ? "IFS= read -r line\n" + answer
                                  : "while IFS= read -r line; do\n" + answer + "done\n");
  }
  std::vector<std::string> lines(const char* file) {
    std::ifstream in(folder / file);
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }
  static std::vector<std::string> presentationsOf(const std::string& id) {
    std::vector<std::string> names;
    for (const auto& d : drawingsOfActivity(id)) names.push_back(d.presentation);
    return names;
  }
  static std::string printed() {
    std::ostringstream out;
    printRunningActivities(out);
    return out.str();
  }
};

TEST_F(DrawingTest, DrawsEveryPresentationAfterRequestAndUpdateAndDropsThemAtTheEnd) {
  foundation::Clock::fixForTesting(foundation::Date::fromTimeIntervalSince1970(1e9));
  setExtensionProgramForTesting(drawingExtension());
  setting("osVersion", "\"17.0\"");
  EXPECT_EQ(printed(), "No live activities are running.\n");

  auto activity = Score::request({}, score("Club Night", 3));
  ASSERT_TRUE(activity);
  waitForPendingDrawings();
  const std::vector<std::string> islandsAndLockScreen = {"islandCompactLeading",
                                                         "islandCompactTrailing", "islandExpanded",
                                                         "islandMinimal", "lockScreen"};
  EXPECT_EQ(presentationsOf(activity->id()), islandsAndLockScreen);
  // One process served the whole drawing, on the activity's device.
  EXPECT_EQ(lines("starts"), (std::vector<std::string>{"--device " + deviceFolder().string()}));
  auto requests = lines("requests");
  ASSERT_EQ(requests.size(), 5u);
  auto first = nlohmann::json::parse(requests[0]);
  EXPECT_EQ(first["kind"], "ScoreWidget");
  EXPECT_EQ(first["presentation"], "lockScreen");
  EXPECT_EQ(first["content"], R"({"title":"Club Night","points":3})");
  EXPECT_EQ(first["colorScheme"], "light");
  EXPECT_EQ(first["now"], 1e9);
  EXPECT_EQ(printed(),
            "Live activity " + activity->id() + " (ScoreAttributes)\ndrawn lockScreen\n");

  // From iOS 18 the activity families are drawn too, in the device's colour scheme.
  setting("osVersion", "\"18.0\"");
  setting("colorScheme", "\"dark\"");
  activity->update(score("Club Night", 4));
  waitForPendingDrawings();
  requests = lines("requests");
  ASSERT_EQ(requests.size(), 12u);
  auto updated = nlohmann::json::parse(requests[5]);
  EXPECT_EQ(updated["content"], R"({"title":"Club Night","points":4})");
  EXPECT_EQ(updated["colorScheme"], "dark");
  EXPECT_EQ(nlohmann::json::parse(requests[6])["presentation"], "small");
  EXPECT_EQ(nlohmann::json::parse(requests[7])["presentation"], "medium");
  EXPECT_EQ(presentationsOf(activity->id()).size(), 7u);

  activity->end(std::nullopt, ActivityUIDismissalPolicy::immediate);
  EXPECT_TRUE(drawingsOfActivity(activity->id()).empty());
  EXPECT_EQ(printed(), "No live activities are running.\n");
}

TEST_F(DrawingTest, AnAttributesTypeTheExtensionDoesNotListIsReportedAndNotDrawn) {
  setExtensionProgramForTesting(drawingExtension());
  ::testing::internal::CaptureStderr();
  auto lap = Lap::request({}, {{1}, std::nullopt, 0});
  waitForPendingDrawings();
  std::string errors = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(lap);
  EXPECT_NE(errors.find("cannot draw live activity " + lap->id() + ": the widget extension " +
                        (folder / "draws").string() +
                        " lists no widget kind for LapAttributes in its Info.json"),
            std::string::npos)
      << errors;
  EXPECT_TRUE(lines("requests").empty());
  EXPECT_EQ(Lap::activities().size(), 1u);
}

TEST_F(DrawingTest, AnExtensionThatHasEndedIsStartedAgain) {
  setExtensionProgramForTesting(drawingExtension(/*servesOneRequestOnly=*/true));
  setting("osVersion", "\"17.0\"");
  auto activity = Score::request({}, score("Again", 1));
  ASSERT_TRUE(activity);
  waitForPendingDrawings();
  EXPECT_EQ(presentationsOf(activity->id()).size(), 5u);
  EXPECT_EQ(lines("starts").size(), 5u);
}

TEST_F(DrawingTest, AFailedDrawingIsReportedAndLosesNoActivity) {
  // The clock stands still, so no case reaches the answer's deadline: each fails for its own
  // reason alone, however slowly the machine runs.
  foundation::Clock::fixForTesting(foundation::Date::fromTimeIntervalSince1970(1e9));
  setting("osVersion", "\"17.0\"");
  // A program in a folder without Info.json.
  std::filesystem::create_directories(folder / "bare");
  std::ofstream(folder / "bare" / "draws") << "#!/bin/sh\nexit 0\n";
  chmod((folder / "bare" / "draws").c_str(), 0755);
  struct Case {
    const char* name;
    std::string program;
    std::string reported;  // part of the diagnostic; the activity's id follows "{id}"
  };
  const Case cases[] = {
      {"missing program", (folder / "nowhere").string(),
       "cannot draw live activity {id}: the widget extension " + (folder / "nowhere").string() +
           " does not exist"},
      {"no Info.json", (folder / "bare" / "draws").string(),
       "cannot draw live activity {id}: the widget extension " +
           (folder / "bare" / "draws").string() +
           " has no readable Info.json beside it to list its widget kinds"},
      {"ends at once", extension("ends", "exit 3\n"), "cannot draw live activity {id}"},
      {"refuses", extension("refuses", "while read -r l; do echo '{\"error\":\"no\"}'; done\n"),
       "could not draw lockScreen for live activity {id}: no"},
      {"garbles", extension("garbles", "while read -r l; do echo 'garbage'; done\n"),
       "drawing of islandMinimal for live activity {id} is not a JSON object"},
      {"floods", extension("floods", "read -r l; exec cat /dev/zero\n"),
       "cannot draw live activity {id}: the extension's answer is longer than 67108864 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setExtensionProgramForTesting(c.program);
    // Captured from before the request: the drawing may fail before the request returns.
    ::testing::internal::CaptureStderr();
    auto activity = Score::request({}, score(c.name, 0));
    waitForPendingDrawings();
    std::string errors = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(activity);
    std::string reported = c.reported;
    if (auto at = reported.find("{id}"); at != std::string::npos) {
      reported.replace(at, 4, activity->id());
    }
    EXPECT_NE(errors.find("ActivityKit: "), std::string::npos) << errors;
    EXPECT_NE(errors.find(reported), std::string::npos) << errors;
    EXPECT_TRUE(drawingsOfActivity(activity->id()).empty());
    ASSERT_EQ(Score::activities().size(), 1u);
    EXPECT_NE(printed().find("(no lock-screen drawing)"), std::string::npos);
    activity->end(std::nullopt, ActivityUIDismissalPolicy::immediate);
  }
}

TEST_F(DrawingTest, AColourSchemeOfTheWrongKindIsReportedNotGuessed) {
  setExtensionProgramForTesting(drawingExtension());
  setting("osVersion", "\"17.0\"");
  setting("colorScheme", "1");
  ::testing::internal::CaptureStderr();
  auto activity = Score::request({}, score("Scheme", 0));
  waitForPendingDrawings();
  std::string errors = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(activity);
  EXPECT_NE(errors.find("ActivityKit: cannot draw live activity " + activity->id() +
                        ": device settings " + (deviceFolder() / "device.json").string() +
                        ": \"colorScheme\": must be a string"),
            std::string::npos)
      << errors;
  EXPECT_TRUE(drawingsOfActivity(activity->id()).empty());
  EXPECT_EQ(Score::activities().size(), 1u);

  setting("colorScheme", "\"dark\"");
  activity->update(score("Scheme", 1));
  waitForPendingDrawings();
  auto requests = lines("requests");
  ASSERT_FALSE(requests.empty());
  EXPECT_NE(requests[0].find("\"colorScheme\":\"dark\""), std::string::npos) << requests[0];
}

TEST_F(DrawingTest, AnExtensionThatDoesNotAnswerInTimeIsEndedAndTheNextDrawingStartsAnother) {
  foundation::Clock::fixForTesting(foundation::Date::fromTimeIntervalSince1970(1e9));
  setting("osVersion", "\"17.0\"");
  // Its first process takes the first request, tells the test through a FIFO and then hangs;
  // later processes draw.
  auto heard = folder / "heard";
  ASSERT_EQ(mkfifo(heard.c_str(), 0600), 0);
  std::string hangsOnce = "if [ ! -e '" + (folder / "hung").string() + "' ]; then\n" + "  touch '" +
                          (folder / "hung").string() + "'\n" +
                          "  IFS= read -r line\n  echo heard > '" + heard.string() + "'\n" +
                          "  exec sleep 600\nfi\n";
  std::string draws = drawingExtension();
  setExtensionProgramForTesting(extension("hangs", hangsOnce + "exec '" + draws + "'\n"));

  ::testing::internal::CaptureStderr();
  auto first = Score::request({}, score("Hung", 1));
  ASSERT_TRUE(first);
  {
    std::ifstream fifo(heard);  // opens once the extension has the request, before it answers
    std::string word;
    fifo >> word;
    EXPECT_EQ(word, "heard");
  }
  foundation::Clock::advanceForTesting(detail::ExtensionProcess::kAnswerDeadline + 1);
  waitForPendingDrawings();
  std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("cannot draw live activity " + first->id() +
                        ": the extension did not answer within 5 seconds"),
            std::string::npos)
      << errors;
  EXPECT_TRUE(drawingsOfActivity(first->id()).empty());
  ASSERT_EQ(Score::activities().size(), 1u);

  auto second = Score::request({}, score("Drawn", 2));
  ASSERT_TRUE(second);
  waitForPendingDrawings();
  EXPECT_EQ(presentationsOf(second->id()).size(), 5u);
  // A second process, which handed over to the drawing script (a start of its own).
  EXPECT_EQ(lines("starts").size(), 3u);
}

// The device's time stepped forward while the extension draws moves no deadline: the drawing
// is kept and nothing is ended.
TEST_F(DrawingTest, ASteppedDeviceTimeDuringADrawingEndsNoExtension) {
  foundation::Clock::fixForTesting(foundation::Date::fromTimeIntervalSince1970(1e9));
  setting("osVersion", "\"17.0\"");
  // The first request is held until the test says go; then it and the rest are drawn.
  auto heard = folder / "heard";
  auto go = folder / "go";
  ASSERT_EQ(mkfifo(heard.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
  std::string draws = drawingExtension();
  setExtensionProgramForTesting(
      extension("held", "IFS= read -r line\necho heard > '" + heard.string() + "'\nread word < '" +
                            go.string() + "'\n" + answerToLine() + "exec '" + draws + "'\n"));

  ::testing::internal::CaptureStderr();
  auto activity = Score::request({}, score("Stepped", 1));
  ASSERT_TRUE(activity);
  {
    std::ifstream fifo(heard);  // the exchange, and so its deadline, has begun
    std::string word;
    fifo >> word;
  }
  foundation::Clock::stepWallClockForTesting(10);
  std::ofstream(go) << "go\n";
  waitForPendingDrawings();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(presentationsOf(activity->id()).size(), 5u);
  EXPECT_EQ(lines("starts").size(), 2u);  // one process: the held script, then the drawing one
}

// Writing a request the extension never reads, and waiting for an extension that lingers once
// its input has ended, both end by the deadline: the process is killed and reaped, and no
// activity is lost.
TEST_F(DrawingTest, AnExtensionThatNeverReadsOrLingersIsKilledAtTheDeadline) {
  foundation::Clock::fixForTesting(foundation::Date::fromTimeIntervalSince1970(1e9));
  setting("osVersion", "\"17.0\"");
  auto heard = folder / "heard";
  ASSERT_EQ(mkfifo(heard.c_str(), 0600), 0);
  const std::string tell = "echo heard > '" + heard.string() + "'\n";
  auto waitForWord = [&] {
    std::ifstream fifo(heard);
    std::string word;
    fifo >> word;
    EXPECT_EQ(word, "heard");
  };

  // Never reads: the request (a title of 300 kB) fills the socket's buffer.
  setExtensionProgramForTesting(extension("deaf", tell + "exec sleep 600\n"));
  ::testing::internal::CaptureStderr();
  auto deaf = Score::request({}, score(std::string(300'000, 't'), 1));
  ASSERT_TRUE(deaf);
  waitForWord();  // started, so the exchange's deadline is set
  foundation::Clock::advanceForTesting(detail::ExtensionProcess::kAnswerDeadline + 1);
  waitForPendingDrawings();
  std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("cannot draw live activity " + deaf->id() +
                        ": the extension did not answer within 5 seconds (ended it: signal 9)"),
            std::string::npos)
      << errors.substr(0, 2000);
  EXPECT_TRUE(drawingsOfActivity(deaf->id()).empty());
  deaf->end(std::nullopt, ActivityUIDismissalPolicy::immediate);

  // Answers every request, then lingers once its input has ended.
  std::string draws = drawingExtension();
  setExtensionProgramForTesting(
      extension("lingers", "'" + draws + "'\n" + tell + "exec sleep 600\n"));
  auto lingering = Score::request({}, score("Lingers", 2));
  ASSERT_TRUE(lingering);
  dispatch::waitUntilIdle();
  ::testing::internal::CaptureStderr();
  std::thread waiting([] { waitForPendingDrawings(); });
  waitForWord();  // its input has ended, so the wait for its end has its deadline
  foundation::Clock::advanceForTesting(detail::ExtensionProcess::kAnswerDeadline + 1);
  waiting.join();
  errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors,
            "ActivityKit: the widget extension did not end within 5 seconds of the end of its "
            "input; ended it: signal 9\n");
  EXPECT_EQ(presentationsOf(lingering->id()).size(), 5u);
  EXPECT_EQ(Score::activities().size(), 1u);
}

// Another app updates the activity and draws its new content while this app's drawing of the
// old content is still under way: this app's late drawings are refused, so the drawings kept,
// noted as current, are of the content the store holds.
TEST_F(DrawingTest, ADrawingOfContentReplacedMeanwhileIsNotKept) {
  setting("osVersion", "\"17.0\"");
  auto heard = folder / "heard";
  auto go = folder / "go";
  ASSERT_EQ(mkfifo(heard.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
  // Holds its first request until the test lets it go; each drawing names the points drawn.
  std::string held = (folder / "held").string();
  setExtensionProgramForTesting(extension("holds", R"sh(while IFS= read -r line; do
  if [ ! -e ')sh" + held + R"sh(' ]; then
    touch ')sh" + held + R"sh('; echo heard > ')sh" + heard.string() +
                                                       R"sh('; read w < ')sh" + go.string() + R"sh('
  fi
  p=$(printf '%s' "$line" | sed -n 's/.*"presentation":"\([^"]*\)".*/\1/p')
  n=$(printf '%s' "$line" | sed -n 's/.*points\\":\([0-9]*\).*/\1/p')
  printf '{"tree":{},"rendering":"%s of %s\\n"}\n' "$p" "$n"
done
)sh"));
  auto activity = Score::request({}, score("Held", 1));
  ASSERT_TRUE(activity);
  {
    std::ifstream fifo(heard);
    std::string word;
    fifo >> word;
  }
  // The other app: its update, and its drawing, made first.
  detail::ActivityStore store(storePath());
  auto updated = store.update(activity->id(), {R"({"title":"Held","points":2})", std::nullopt, 0});
  ASSERT_TRUE(updated && *updated);
  auto current = store.find(activity->id());
  ASSERT_TRUE(current && *current);
  int64_t revision = (*current)->revision;
  for (const char* p : {"lockScreen", "islandExpanded", "islandCompactLeading",
                        "islandCompactTrailing", "islandMinimal"}) {
    auto kept = store.saveDrawing(activity->id(), revision, {p, "{}", std::string(p) + " of 2\n"});
    ASSERT_TRUE(kept && *kept);
  }
  auto marked = store.markDrawn(activity->id(), revision);
  ASSERT_TRUE(marked && *marked);
  // A drawing of the old revision is refused, and so is its note.
  auto late = store.saveDrawing(activity->id(), revision - 1, {"lockScreen", "{}", "late\n"});
  ASSERT_TRUE(late);
  EXPECT_FALSE(*late);
  auto lateMark = store.markDrawn(activity->id(), revision - 1);
  ASSERT_TRUE(lateMark);
  EXPECT_FALSE(*lateMark);

  std::ofstream(go) << "go\n";
  waitForPendingDrawings();
  auto drawings = drawingsOfActivity(activity->id());
  ASSERT_EQ(drawings.size(), 5u);
  for (const auto& d : drawings) EXPECT_EQ(d.rendering, d.presentation + " of 2\n");
  auto behind = store.behindInDrawing();
  ASSERT_TRUE(behind);
  EXPECT_TRUE(behind->empty());

  // Drawn again on a system without the activity families, the families' drawings of the
  // earlier content go: what is noted as drawn is every drawing kept.
  setting("osVersion", "\"18.0\"");
  activity->update(score("Held", 3));
  waitForPendingDrawings();
  EXPECT_EQ(presentationsOf(activity->id()).size(), 7u);
  setting("osVersion", "\"17.0\"");
  activity->update(score("Held", 4));
  waitForPendingDrawings();
  drawings = drawingsOfActivity(activity->id());
  ASSERT_EQ(drawings.size(), 5u);
  for (const auto& d : drawings) EXPECT_EQ(d.rendering, d.presentation + " of 4\n");
}

// A store file of the version before, whose drawings keep no revision, is brought up to date
// on first use; its drawings are shown until the next complete drawing replaces them, and a
// store of that version can still write the file.
TEST_F(DrawingTest, AStoreWhoseDrawingsKeepNoRevisionIsReadAndRedrawn) {
  setting("osVersion", "\"17.0\"");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(storePath().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, R"(
    CREATE TABLE activities(seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL UNIQUE,
      attributesType TEXT NOT NULL, attributes TEXT NOT NULL, content TEXT NOT NULL,
      staleDate REAL, relevanceScore REAL NOT NULL, revision INTEGER NOT NULL DEFAULT 0,
      drawnRevision INTEGER);
    CREATE TABLE drawings(activityId TEXT NOT NULL, presentation TEXT NOT NULL,
      answer TEXT NOT NULL, rendering TEXT NOT NULL, PRIMARY KEY(activityId, presentation));
    INSERT INTO activities(id, attributesType, attributes, content, relevanceScore, revision,
      drawnRevision) VALUES('old', 'ScoreAttributes', '{}', '{"title":"Old","points":1}', 0, 3, 3);
    INSERT INTO drawings VALUES('old', 'lockScreen', '{}', 'old drawing');
  )",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  EXPECT_EQ(printed(), "Live activity old (ScoreAttributes)\nold drawing\n");
  // The older store's own write, on the file as it is now.
  ASSERT_EQ(sqlite3_open(storePath().c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db,
                         "INSERT OR REPLACE INTO drawings(activityId, presentation, answer, "
                         "rendering) SELECT 'old', 'islandMinimal', '{}', 'older' WHERE EXISTS "
                         "(SELECT 1 FROM activities WHERE id = 'old')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);
  EXPECT_EQ(presentationsOf("old"), (std::vector<std::string>{"islandMinimal", "lockScreen"}));

  setExtensionProgramForTesting(drawingExtension());
  auto running = Score::activities();
  ASSERT_EQ(running.size(), 1u);
  running[0].update(score("Old", 2));
  waitForPendingDrawings();
  auto drawings = drawingsOfActivity("old");
  ASSERT_EQ(drawings.size(), 5u);
  for (const auto& d : drawings) EXPECT_EQ(d.rendering, "drawn " + d.presentation + "\n");
}

TEST_F(DrawingTest, TheExtensionHoldsNoneOfTheAppsDescriptorsButItsStandardOnes) {
  // The app holds descriptors of its own, as its stores do: a file that is not close-on-exec and
  // a pipe.
  int file = open((folder / "store").c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(file, 0);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  setenv(kListDescriptors, "1", 1);
  detail::ExtensionProcess process;
  auto answer = process.exchange(foundation::testing::thisProgram().string(),
                                 device::Device::current().directory(), "{}");
  unsetenv(kListDescriptors);
  close(file);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  ASSERT_TRUE(answer) << answer.error().debugDescription();
  EXPECT_EQ(*answer, R"({"descriptors":"0 1 2"})");
}

TEST_F(DrawingTest, DrawingsLeftUndoneByAnEarlierProcessAreMadeAtTheNextStart) {
  foundation::Clock::fixForTesting(foundation::Date::fromTimeIntervalSince1970(1e9));
  setting("osVersion", "\"17.0\"");
  setExtensionProgramForTesting(drawingExtension());
  auto drawn = Score::request({}, score("Drawn", 1));
  auto updated = Score::request({}, score("Updated", 1));
  ASSERT_TRUE(drawn && updated);
  waitForPendingDrawings();
  // The process ends before the update's drawing is made (no extension to run it).
  setExtensionProgramForTesting("");
  updated->update(score("Updated", 2));
  auto neverDrawn = Score::request({}, score("Never drawn", 3));
  ASSERT_TRUE(neverDrawn);
  waitForPendingDrawings();
  size_t requestsBefore = lines("requests").size();
  EXPECT_EQ(requestsBefore, 10u);

  // The next process: its first use of the service draws what is behind, and only that.
  forgetDrawnDevicesForTesting();
  setExtensionProgramForTesting(drawingExtension());
  EXPECT_EQ(Score::activities().size(), 3u);
  waitForPendingDrawings();
  auto requests = lines("requests");
  ASSERT_EQ(requests.size(), requestsBefore + 10);
  EXPECT_EQ(nlohmann::json::parse(requests[requestsBefore])["content"],
            R"({"title":"Updated","points":2})");
  EXPECT_EQ(nlohmann::json::parse(requests[requestsBefore + 5])["content"],
            R"({"title":"Never drawn","points":3})");
  EXPECT_EQ(presentationsOf(neverDrawn->id()).size(), 5u);
  // Once drawn, a later start finds nothing behind.
  forgetDrawnDevicesForTesting();
  EXPECT_EQ(printed().find("(no lock-screen drawing)"), std::string::npos);
  EXPECT_EQ(lines("requests").size(), requestsBefore + 10);
}

}  // namespace
}  // namespace activitykit::testing
