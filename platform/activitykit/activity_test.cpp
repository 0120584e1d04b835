/*
 * Exercises the live-activity API end to end against a store in a test device folder, using the
 * Score and Lap kinds from the test support. The tests cover request order, keeping activities
 * across device switches and process exit, the size of the write-ahead log, refusals and broken
 * settings, the ending of stored content that does not decode, and many detached tasks running at
 * once. Two helpers open the SQLite file directly: one adds rows that another build might have
 * written, and the other counts every row beneath the API.
 */
#include "platform/activitykit/activity.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "platform/activitykit/test_support.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/uuid.h"

namespace activitykit::testing {
namespace {

// Keeps the list order, so comparing the results also checks request order.
std::vector<std::string> idsOf(const std::vector<Score>& activities) {
  std::vector<std::string> ids;
  for (const auto& a : activities) ids.push_back(a.id());
  return ids;
}

using ActivityTest = DeviceTest;

TEST_F(ActivityTest, RequestsUpdatesAndEndsKeepTheRequestOrderAndTheKindsApart) {
  // The fractional stale date and the relevance score check that both come back unchanged from the
  // REAL columns.
  ActivityContent<ScoreAttributes::ContentState> first{
      {"Club Night", 3}, foundation::Date::fromTimeIntervalSince1970(600.25), 42.5};
  auto a = Score::request({}, first);
  // The Lap request sits between the two Score requests, so the Score listing has to skip it while
  // keeping request order.
  auto lap = Lap::request({}, {{7}, std::nullopt, 100});
  auto b = Score::request({}, score("Cup", 0));
  ASSERT_TRUE(a && lap && b);
  // The identifier is an uppercase UUID string.
  EXPECT_TRUE(std::regex_match(a->id(), std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")));
  EXPECT_NE(a->id(), b->id());

  auto running = Score::activities();
  EXPECT_EQ(idsOf(running), (std::vector<std::string>{a->id(), b->id()}));
  EXPECT_EQ(running[0].content().state, first.state);
  EXPECT_EQ(running[0].content().staleDate, first.staleDate);
  EXPECT_EQ(running[0].content().relevanceScore, 42.5);
  EXPECT_EQ(running[1].content().staleDate, std::nullopt);
  ASSERT_EQ(Lap::activities().size(), 1u);
  EXPECT_EQ(Lap::activities()[0].content().state.lap, 7);

  // Updating a copy taken from the listing changes the stored content that the next listing reads.
  running[1].update(score("Cup", 9));
  EXPECT_EQ(Score::activities()[1].content().state, score("Cup", 9).state);

  Score ended = running[0];
  // Ends a copy, so the checks below also cover a handle whose activity has gone.
  ended.end(std::nullopt, ActivityUIDismissalPolicy::immediate);
  EXPECT_EQ(idsOf(Score::activities()), (std::vector<std::string>{b->id()}));
  // An activity that has ended stays ended: updating or ending it again changes nothing.
  ended.update(score("Back again", 1));
  ended.end(std::nullopt, ActivityUIDismissalPolicy::immediate);
  EXPECT_EQ(idsOf(Score::activities()), (std::vector<std::string>{b->id()}));
  EXPECT_EQ(Lap::activities().size(), 1u);
}

TEST_F(ActivityTest, RunningActivitiesAreKeptInTheDeviceFolder) {
  auto a = Score::request({}, score("Kept", 1));
  ASSERT_TRUE(a);
  // Another device and back: the store is opened afresh, as by the next process.
  device::Device::select((folder / "other").string());
  EXPECT_TRUE(Score::activities().empty());
  device::Device::select(deviceFolder().string());
  auto running = Score::activities();
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0].id(), a->id());
  EXPECT_EQ(running[0].content().state.title, "Kept");
}

TEST_F(ActivityTest, AProcessThatExitsLeavesOneDatabaseFileHoldingEverything) {
  // The "threadsafe" style runs the child as a new run of the test binary, so the child's store
  // starts out unopened.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child writes 200,000-character contents 51 times and leaves through std::exit, which runs
  // the exit-time close of the connection.
  EXPECT_EXIT(
      {
        auto a = Score::request({}, score(std::string(200'000, 'x'), 1));
        for (int i = 0; i < 50 && a; ++i) a->update(score(std::string(200'000, 'y'), i));
        std::exit(a ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(deviceFolder())) {
    files.push_back(entry.path().filename().string());
  }
  // Only the database file may remain: no -wal or -shm file is left beside it.
  EXPECT_EQ(files, (std::vector<std::string>{"live_activities.sqlite"}));
  auto running = Score::activities();
  ASSERT_EQ(running.size(), 1u);
  // The last update used i = 49.
  EXPECT_EQ(running[0].content().state.points, 49);
}

TEST_F(ActivityTest, TheWriteAheadLogStaysBoundedWhileTheProcessRuns) {
  auto a = Score::request({}, score("Big", 1));
  ASSERT_TRUE(a);
  // One large change grows the log; once it has been folded into the database the log is cut
  // back instead of keeping its largest size.
  a->update(score(std::string(10'000'000, 'a'), 2));
  for (int i = 0; i < 3; ++i) a->update(score("Small", 3 + i));
  std::error_code error;
  auto logSize = std::filesystem::file_size(storePath() + "-wal", error);
  ASSERT_FALSE(error) << error.message();
  EXPECT_LE(logSize, 2'000'000u);
  // The last small update wrote 3 + 2 = 5 points.
  EXPECT_EQ(Score::activities()[0].content().state.points, 5);
}

TEST_F(ActivityTest, RefusedRequestsSayWhyAndChangeNothing) {
  EXPECT_TRUE(ActivityAuthorizationInfo().areActivitiesEnabled());

  setting("liveActivitiesEnabled", "false");
  EXPECT_FALSE(ActivityAuthorizationInfo().areActivitiesEnabled());
  auto refused = Score::request({}, score("Off", 0));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().domain(), kActivityAuthorizationErrorDomain);
  EXPECT_EQ(refused.error().code(), static_cast<int>(ActivityAuthorizationError::denied));
  EXPECT_EQ(refused.error().localizedDescription(),
            "Live activities are turned off for this app in Settings");
  EXPECT_TRUE(Score::activities().empty());

  // The maximum counts both kinds together.
  setting("liveActivitiesEnabled", "true");
  // With a maximum of 2, one Score and one Lap fill the store, so the third request is refused
  // whatever its kind.
  setting("maxLiveActivities", "2");
  ASSERT_TRUE(Score::request({}, score("One", 0)));
  ASSERT_TRUE(Lap::request({}, {{1}, std::nullopt, 0}));
  auto full = Score::request({}, score("Three", 0));
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().code(),
            static_cast<int>(ActivityAuthorizationError::targetMaximumExceeded));
  EXPECT_EQ(full.error().localizedDescription(),
            "The app already runs its maximum of 2 live activities");
  // The refused request added nothing: only the first Score is listed.
  EXPECT_EQ(Score::activities().size(), 1u);
  Lap::activities()[0].end(std::nullopt, ActivityUIDismissalPolicy::immediate);
  EXPECT_TRUE(Score::request({}, score("Three", 0)));

  // A broken setting is never guessed: each request that reads it fails naming the key, and it
  // is reported once; a broken switch allows no activity.
  size_t running = Score::activities().size();
  // A JSON string where a whole number is expected makes the setting broken.
  setting("maxLiveActivities", "\"many\"");
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 2; ++i) {
    auto broken = Score::request({}, score("More", i));
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().localizedDescription().find("\"maxLiveActivities\""),
              std::string::npos);
  }
  setting("maxLiveActivities", "5");
  setting("liveActivitiesEnabled", "\"yes\"");
  EXPECT_FALSE(ActivityAuthorizationInfo().areActivitiesEnabled());
  EXPECT_FALSE(Score::request({}, score("Switch", 0)));
  std::string errors = ::testing::internal::GetCapturedStderr();
  // Exactly two lines are expected: one per broken key, even though the maximum was read by two
  // requests and the switch was read twice.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << errors;
  EXPECT_NE(errors.find("\"maxLiveActivities\""), std::string::npos) << errors;
  EXPECT_NE(errors.find("\"liveActivitiesEnabled\""), std::string::npos) << errors;
  // None of the broken-setting requests added an activity.
  EXPECT_EQ(Score::activities().size(), running);
  setting("liveActivitiesEnabled", "true");

  // A push token is refused as unsupported even while activities are enabled and places are free.
  auto push = Lap::request({}, {{1}, std::nullopt, 0}, PushType::token);
  ASSERT_FALSE(push);
  EXPECT_EQ(push.error().code(), static_cast<int>(ActivityAuthorizationError::unsupported));
}

// Another build wrote a content state this build cannot read: adds such an activity.
std::string addStranger(const std::string& storePath, const char* type) {
  std::string id = foundation::UUID().uuidString();
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(storePath.c_str(), &db), SQLITE_OK);
  std::string insert =
      "INSERT INTO activities(id, attributesType, attributes, content, relevanceScore) VALUES('" +
      id + "', '" + type + "', '{}', '{\"title\":\"x\"}', 0)";
  EXPECT_EQ(sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  return id;
}

// Counts the rows of every type, including rows the API no longer lists.
size_t storedCount(const std::string& storePath) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(storePath.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* count = nullptr;
  sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM activities", -1, &count, nullptr);
  sqlite3_step(count);
  size_t result = static_cast<size_t>(sqlite3_column_int64(count, 0));
  sqlite3_finalize(count);
  sqlite3_close(db);
  return result;
}

TEST_F(ActivityTest, StoredContentThatDoesNotDecodeIsEndedAndReportedOnce) {
  auto before = Score::request({}, score("Before", 1));
  ASSERT_TRUE(before);
  // The stranger is added between two valid requests, so the listing must keep the order of the
  // others around the gap.
  std::string strangerId = addStranger(storePath(), "ScoreAttributes");
  auto after = Score::request({}, score("After", 2));
  ASSERT_TRUE(after);

  ::testing::internal::CaptureStderr();
  auto running = Score::activities();
  // Listing a second time must neither report again nor change the result.
  auto again = Score::activities();
  std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(idsOf(running), (std::vector<std::string>{before->id(), after->id()}));
  EXPECT_EQ(idsOf(again), idsOf(running));
  EXPECT_NE(errors.find("ActivityKit: ended live activity " + strangerId), std::string::npos)
      << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  // Two rows remain, showing that the stranger was removed from the file and not just hidden.
  EXPECT_EQ(storedCount(storePath()), 2u);
}

TEST_F(ActivityTest, ContentThatDoesNotDecodeNoLongerCountsTowardTheMaximum) {
  setting("maxLiveActivities", "1");
  // Both kinds: the request of one kind finds what does not decode in the other too.
  ASSERT_TRUE(Lap::request({}, {{1}, std::nullopt, 0}));
  // Leaves the store empty, so in each round the stranger alone fills the single place.
  Lap::activities()[0].end(std::nullopt, ActivityUIDismissalPolicy::immediate);
  for (const char* type : {"ScoreAttributes", "LapAttributes"}) {
    SCOPED_TRACE(type);
    std::string strangerId = addStranger(storePath(), type);
    ::testing::internal::CaptureStderr();
    // The first insert is refused, the cleanup ends the stranger, and the retry succeeds.
    auto accepted = Score::request({}, score("Room again", 1));
    std::string errors = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(accepted) << accepted.error().debugDescription();
    EXPECT_NE(errors.find("ended live activity " + strangerId), std::string::npos) << errors;
    EXPECT_EQ(idsOf(Score::activities()), (std::vector<std::string>{accepted->id()}));
    // Ending it frees the place for the next round's stranger.
    accepted->end(std::nullopt, ActivityUIDismissalPolicy::immediate);
  }
  EXPECT_EQ(storedCount(storePath()), 0u);
}

TEST_F(ActivityTest, ManyTasksAtOnceNeitherLoseNorDuplicateActivities) {
  setting("maxLiveActivities", "100000");
  constexpr int kTasks = 48;
  std::mutex mutex;
  // Filled only with the activities a task keeps, at the points of its last update, 1000 + t.
  std::map<std::string, int64_t> expected;  // id -> last points written
  std::atomic<int> listingsMissingOwn{0};
  for (int t = 0; t < kTasks; ++t) {
    dispatch::runDetached([&, t] {
      std::vector<Score> mine;
      for (int i = 0; i < 4; ++i) {
        auto a = Score::request({}, score("task " + std::to_string(t), i));
        if (a) mine.push_back(*a);
      }
      for (auto& a : mine) a.update(score(a.content().state.title, 1000 + t));
      auto listed = idsOf(Score::activities());
      for (auto& a : mine) {
        // Each task's own activities must appear in a listing made after its own requests.
        if (std::find(listed.begin(), listed.end(), a.id()) == listed.end()) ++listingsMissingOwn;
      }
      // Every other task ends half of its activities; a second end of the same one is ignored.
      if (t % 2 == 0) {
        mine[0].end(std::nullopt, ActivityUIDismissalPolicy::immediate);
        mine[1].end(std::nullopt, ActivityUIDismissalPolicy::immediate);
        mine[1].end(std::nullopt, ActivityUIDismissalPolicy::immediate);
        mine.erase(mine.begin(), mine.begin() + 2);
      }
      std::lock_guard lock(mutex);
      for (auto& a : mine) expected[a.id()] = a.content().state.points;
    });
  }
  // Waits until every detached task has finished before the final listing.
  dispatch::waitUntilIdle();

  auto running = Score::activities();
  std::map<std::string, int64_t> found;
  for (const auto& a : running) found[a.id()] = a.content().state.points;
  // The map holds each id once, so a smaller map than the listing means an id was listed twice.
  EXPECT_EQ(found.size(), running.size()) << "an activity is listed twice";
  EXPECT_EQ(found, expected);
  // 24 tasks keep 4 activities and 24 tasks keep 2, for 144 in all.
  EXPECT_EQ(running.size(), static_cast<size_t>(kTasks / 2 * 4 + kTasks / 2 * 2));
  EXPECT_EQ(listingsMissingOwn, 0);
}

TEST_F(ActivityTest, RequestsRacingForTheLastPlacesNeverExceedTheMaximum) {
  setting("maxLiveActivities", "10");
  std::atomic<int> accepted{0}, refused{0};
  for (int t = 0; t < 40; ++t) {
    dispatch::runDetached([&accepted, &refused, t] {
      // Odd tasks request Score and even tasks request Lap, so the single maximum of 10 is fought
      // over by both kinds.
      bool ok = t % 2 ? Score::request({}, score("race", t)).has_value()
                      : Lap::request({}, {{t}, std::nullopt, 0}).has_value();
      ++(ok ? accepted : refused);
    });
  }
  dispatch::waitUntilIdle();
  // Exactly 10 are accepted, because the store counts and inserts within one immediate
  // transaction.
  EXPECT_EQ(accepted, 10);
  EXPECT_EQ(refused, 30);
  EXPECT_EQ(Score::activities().size() + Lap::activities().size(), 10u);
}

}  // namespace
}  // namespace activitykit::testing
