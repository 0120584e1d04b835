// The push and pull against the cloud database of a test device, with the service's clock fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "modules/cloud-sync/record_pull.h"
#include "modules/cloud-sync/record_push.h"
#include "platform/cloudkit/test_support.h"
#include "platform/foundation/test_support_program.h"

namespace cloud_sync {
namespace {

using cloudkit::ServiceRequestCountsForTesting;
using cloudkit::testing::kContainer;
using moduleframework::Rejection;
using Names = std::vector<std::string>;

// A reply as a value the tests compare: what it resolved with, or its rejection.
using RecordAnswer = std::variant<moduleframework::Value, Rejection>;
RecordAnswer answerOf(moduleframework::ValueOrRejection reply) {
  if (reply) return std::move(reply).value();
  return std::move(reply).error();
}

std::string entries(const std::vector<GenericEntry>& rows) {
  std::string text;
  for (const auto& row : rows)
    text += "{\"id\":\"" + row.id + "\",\"json_data\":\"" + row.json_data + "\"},";
  if (!text.empty()) text.pop_back();
  return "[" + text + "]";
}

std::string pushText(const std::vector<GenericEntry>& created,
                     const std::vector<GenericEntry>& updated, const Names& deleted) {
  std::string ids;
  for (const auto& id : deleted) ids += (ids.empty() ? "\"" : ",\"") + id + "\"";
  return R"({"lastPulledAt":0,"changes":{"modifications":{"created":)" + entries(created) +
         R"(,"updated":)" + entries(updated) + R"(,"deleted":[)" + ids + "]}}}";
}

std::string pullText(double lastPulledAt) {
  auto text = foundation::JSONEncoder().encode(PullRecordRequest{lastPulledAt, 1});
  return *text;
}

class RecordSyncTest : public cloudkit::testing::CloudDeviceTest {
 protected:
  RecordAnswer push(std::string text) { return run(pushRecordChanges, std::move(text)); }
  RecordAnswer pullAnswer(double lastPulledAt) {
    return run(pullRecordChanges, pullText(lastPulledAt));
  }

  // The pull's answer, decoded.
  PullRecordResponse pull(double lastPulledAt) {
    RecordAnswer answer = pullAnswer(lastPulledAt);
    const auto* value = std::get_if<moduleframework::Value>(&answer);
    EXPECT_TRUE(value && value->isString());
    if (!value || !value->isString()) return {};
    auto response = foundation::JSONDecoder().decode<PullRecordResponse>(*value->ifString());
    EXPECT_TRUE(response.has_value()) << *value->ifString();
    return response ? *response : PullRecordResponse{};
  }

  static TableChangeset<GenericEntry> table(const PullRecordResponse& response) {
    EXPECT_TRUE(response.changes.modifications.has_value());
    return response.changes.modifications.value_or(TableChangeset<GenericEntry>{});
  }

  double now1970() const { return clockNow().timeIntervalSince1970(); }

 private:
  template <typename Function>
  RecordAnswer run(Function function, std::string text) {
    std::optional<RecordAnswer> answer;
    int replies = 0;
    function(kContainer, std::move(text), [&](moduleframework::ValueOrRejection a) {
      ++replies;
      answer = answerOf(std::move(a));
    });
    EXPECT_EQ(replies, 0) << "replied inside the call";
    dispatch::waitUntilIdle();
    EXPECT_EQ(replies, 1);
    return answer.value_or(Rejection{"none", "no reply"});
  }
};

const moduleframework::Value kNull;

TEST_F(RecordSyncTest, APushSavesTheRowsInOrderAndTheMarkerLast) {
  const std::string text = pushText({{"A", "1"}, {"B", ""}}, {{"C", "3"}}, {"D"});
  auto request = *decodeRequest<PushRecordRequest>(text);
  auto records = recordsToPush(request.changes, clockNow());
  Names order, statuses, data;
  for (const auto& r : records) {
    order.push_back(r.recordID().recordName());
    statuses.push_back(CloudDeviceTest::text(r, "status"));
    data.push_back(CloudDeviceTest::text(r, "json_data"));
    EXPECT_EQ(r.recordType(), "Modifications");
  }
  EXPECT_EQ(order, (Names{"A", "B", "C", "D", "modifications_default"}));
  EXPECT_EQ(statuses, (Names{"active", "active", "active", "deleted", "(none)"}));
  EXPECT_EQ(data, (Names{"1", "", "3", "", "(none)"}));
  EXPECT_EQ(std::get<foundation::Date>(*records.back().objectForKey("lastChangedAt")), clockNow());

  EXPECT_EQ(push(text), RecordAnswer(kNull));
  EXPECT_EQ(ServiceRequestCountsForTesting::current().modifies, 1);
  EXPECT_EQ(CloudDeviceTest::text(*fetch("D").first, "status"), "deleted");
  EXPECT_EQ(fetch("modifications_default").first->modificationDate(), clockNow());
}

TEST_F(RecordSyncTest, APushWithNothingToStoreContactsNoService) {
  for (const auto& text :
       {std::string(R"({"changes":{},"lastPulledAt":0})"),
        std::string(R"({"changes":[],"lastPulledAt":0})"), pushText({}, {}, {})}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(push(text), RecordAnswer(kNull));
  }
  auto counts = ServiceRequestCountsForTesting::current();
  EXPECT_EQ(counts.modifies + counts.fetches + counts.queries, 0);
  EXPECT_EQ(fetch("modifications_default").second->errorCode(), cloudkit::CKErrorCode::unknownItem);
}

TEST_F(RecordSyncTest, RefusedRequestsAndServiceFailuresReject) {
  EXPECT_EQ(push("{"),
            RecordAnswer(Rejection{
                "ERR_DECODE_JSON",
                "The data couldn\u2019t be read because it isn\u2019t in the correct format."}));
  EXPECT_EQ(pullAnswer(0), pullAnswer(0));  // nothing stored: both early answers
  setting("iCloudAccount", "false");
  EXPECT_EQ(push(pushText({{"A", "1"}}, {}, {})),
            RecordAnswer(
                Rejection{"ERR_CLOUDKIT_PUSH", "This request requires an authenticated account"}));
  setting("iCloudAccount", "true");
  setting("network", "false");
  EXPECT_EQ(push(pushText({}, {}, {"A"})),
            RecordAnswer(
                Rejection{"ERR_CLOUDKIT_PUSH", "The Internet connection appears to be offline."}));
  // The pull reports no failure of the service as a rejection: it answers as when nothing
  // changed, but with the request's own time, so the next pull covers the same span again.
  for (double since : {0.0, 1'600'000'000.5}) {
    auto offline = pull(since);
    EXPECT_EQ(offline.timestamp, since);
    EXPECT_EQ(table(offline), TableChangeset<GenericEntry>{});
  }
  setting("network", "\"yes\"");  // a setting of the wrong kind: the service cannot answer
  EXPECT_EQ(pull(42).timestamp, 42);
}

TEST_F(RecordSyncTest, PullAnswersEarlyWithoutQueriesUnlessTheMarkerChangedLater) {
  // First pull on an empty database: the marker does not exist, and the answer keeps the
  // request's time.
  RecordAnswer first = pullAnswer(1600000000);
  EXPECT_EQ(first, RecordAnswer(moduleframework::Value(
                       R"({"timestamp":1600000000.0,"changes":{"modifications":{"created":[],)"
                       R"("updated":[],"deleted":[]}}})")));
  ASSERT_EQ(push(pushText({{"A", "1"}}, {}, {})), RecordAnswer(kNull));
  double marker = now1970();
  advanceClock(30);
  ServiceRequestCountsForTesting::reset();
  for (double at : {marker, marker + 0.5, marker + 3600, marker * 1000}) {
    SCOPED_TRACE(at);
    auto answer = pull(at);
    EXPECT_EQ(answer.timestamp, at);
    EXPECT_EQ(table(answer), TableChangeset<GenericEntry>{});
  }
  EXPECT_EQ(ServiceRequestCountsForTesting::current().fetches, 4);
  EXPECT_EQ(ServiceRequestCountsForTesting::current().queries, 0);

  auto changed = pull(marker - 0.5);
  EXPECT_EQ(table(changed).updated, (std::vector<GenericEntry>{{"A", "1"}}));
  EXPECT_EQ(ServiceRequestCountsForTesting::current().queries, 2);
  // Its timestamp is the marker's date, where the next pull answers early.
  EXPECT_EQ(changed.timestamp, marker);
  EXPECT_EQ(table(pull(changed.timestamp)), TableChangeset<GenericEntry>{});
  EXPECT_EQ(ServiceRequestCountsForTesting::current().queries, 2);
}

TEST_F(RecordSyncTest, ARowRewrittenAndThenDeletedIsListedOnceAsDeleted) {
  double start = now1970();
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(push(pushText({{"R", std::to_string(i)}}, {{"S", "s"}}, {})), RecordAnswer(kNull));
    advanceClock(1);
  }
  ASSERT_EQ(push(pushText({}, {{"E", ""}}, {"R"})), RecordAnswer(kNull));
  auto changes = table(pull(start - 1));
  EXPECT_TRUE(changes.created.empty());
  EXPECT_EQ(changes.updated, (std::vector<GenericEntry>{{"S", "s"}, {"E", ""}}));
  EXPECT_EQ(changes.deleted, Names{"R"});

  // From after the last rewrite of S only this push's rows are new.
  auto later = table(pull(start + 4.5));
  EXPECT_EQ(later.updated, (std::vector<GenericEntry>{{"E", ""}}));
  EXPECT_EQ(later.deleted, Names{"R"});
}

TEST_F(RecordSyncTest, AThousandRowsArePushedInBatchesAndAllPulledBack) {
  std::vector<GenericEntry> rows;
  for (int i = 0; i < 1000; ++i) rows.push_back({"row-" + std::to_string(i), std::to_string(i)});
  ASSERT_EQ(push(pushText(rows, {}, {})), RecordAnswer(kNull));
  EXPECT_EQ(ServiceRequestCountsForTesting::current().modifies, 3);  // 400, 400, 200 + marker
  auto changes = table(pull(0));
  EXPECT_EQ(changes.updated.size(), 1000u);
  std::set<std::string> ids;
  for (const auto& row : changes.updated) ids.insert(row.id);
  EXPECT_EQ(ids.size(), 1000u);
  EXPECT_FALSE(ids.count("modifications_default"));
}

TEST_F(RecordSyncTest, APushFailingInALaterBatchRejectsAndItsSavedRowsAreStillPulled) {
  std::vector<GenericEntry> rows;
  for (int i = 0; i < 500; ++i) rows.push_back({"row-" + std::to_string(i), "x"});
  rows.push_back({"", "no name"});  // refused by the service, in the second batch
  double since = now1970() - 1;
  auto answer = push(pushText(rows, {}, {}));
  ASSERT_TRUE(std::holds_alternative<Rejection>(answer));
  EXPECT_EQ(std::get<Rejection>(answer).code, "ERR_CLOUDKIT_PUSH");
  EXPECT_EQ(ServiceRequestCountsForTesting::current().modifies, 2);
  EXPECT_TRUE(fetch("row-398").first.has_value());
  EXPECT_FALSE(fetch("row-399").first.has_value());
  // The first batch carried the marker: it is as new as the rows saved with it.
  auto marker = fetch("modifications_default").first;
  ASSERT_TRUE(marker.has_value());
  EXPECT_GE(*marker->modificationDate(), *fetch("row-0").first->modificationDate());
  EXPECT_EQ(table(pull(since)).updated.size(), 399u);
}

TEST_F(RecordSyncTest, APullBetweenTwoBatchesOfAPushAndTheNextPullReportEveryRow) {
  std::vector<GenericEntry> rows;
  for (int i = 0; i < 1000; ++i) rows.push_back({"row-" + std::to_string(i), "x"});
  double since = now1970() - 1;
  std::optional<RecordAnswer> first, pushed;
  {
    // The push's first batch and the pull's marker fetch wait for the service in that order;
    // the second batch is asked for once the first is saved, so after the fetch.
    cloudkit::ScopedServiceHoldForTesting hold;
    pushRecordChanges(kContainer, pushText(rows, {}, {}), [&](moduleframework::ValueOrRejection a) {
      pushed = answerOf(std::move(a));
    });
    pullRecordChanges(kContainer, pullText(since),
                      [&](moduleframework::ValueOrRejection a) { first = answerOf(std::move(a)); });
    dispatch::waitUntilIdle();
  }
  dispatch::waitUntilIdle();
  ASSERT_EQ(pushed, RecordAnswer(kNull));
  ASSERT_TRUE(first && std::holds_alternative<moduleframework::Value>(*first));
  auto response = foundation::JSONDecoder().decode<PullRecordResponse>(
      *std::get<moduleframework::Value>(*first).ifString());
  ASSERT_TRUE(response.has_value());
  std::set<std::string> seen;
  for (const auto& row : table(*response).updated) seen.insert(row.id);
  for (const auto& row : table(pull(response->timestamp)).updated) seen.insert(row.id);
  EXPECT_EQ(seen.size(), 1000u);
}

TEST_F(RecordSyncTest, AnOfflinePullKeepsItsPlaceSoTheNextPullSeesTheRowPushedMeanwhile) {
  ASSERT_EQ(push(pushText({{"before", "1"}}, {}, {})), RecordAnswer(kNull));
  auto online = pull(0);
  EXPECT_EQ(online.timestamp, now1970());  // the marker's date
  advanceClock(5);
  ASSERT_EQ(push(pushText({{"meanwhile", "1"}}, {}, {})), RecordAnswer(kNull));
  advanceClock(5);
  setting("network", "false");
  auto offline = pull(online.timestamp);
  EXPECT_EQ(offline.timestamp, online.timestamp);
  EXPECT_TRUE(table(offline).updated.empty());
  setting("network", "true");
  advanceClock(5);
  EXPECT_EQ(table(pull(offline.timestamp)).updated,
            (std::vector<GenericEntry>{{"meanwhile", "1"}}));
}

// Rows saved again while pulls page through them: every answer lists each name once. A pull's
// pages see one state of the database, so the saves queue beside the pulls, never between two
// pages of one.
TEST_F(RecordSyncTest, RowsSavedAgainWhilePullsPageThroughThemAreListedOnceEach) {
  std::vector<GenericEntry> rows;
  for (int i = 0; i < 350; ++i) rows.push_back({"row-" + std::to_string(i), "0"});
  ASSERT_EQ(push(pushText(rows, {}, {})), RecordAnswer(kNull));

  // Beside the pulls, one save after another on the service's queue; stopped and joined however
  // the loop below ends.
  std::atomic<bool> stop{false};
  std::thread updater;
  struct Joined {
    std::atomic<bool>& stop;
    std::thread& thread;
    ~Joined() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
  } joined{stop, updater};
  updater = std::thread([&] {
    for (int round = 1; !stop; ++round) {
      std::vector<cloudkit::CKRecord> batch;
      for (int i : {0, 1, 2, 150, 349}) {
        batch.push_back(record("row-" + std::to_string(i),
                               {{"json_data", std::to_string(round)}, {"status", "active"}}));
      }
      batch.push_back(record("row-7", {{"json_data", ""}, {"status", "deleted"}}));
      auto operation = std::make_shared<cloudkit::CKModifyRecordsOperation>(
          std::move(batch), std::vector<cloudkit::CKRecordID>{});
      operation->setSavePolicy(cloudkit::CKModifyRecordsOperation::CKRecordSavePolicy::changedKeys);
      std::promise<void> saved;
      operation->setModifyRecordsCompletionBlock([&](auto, auto, auto) { saved.set_value(); });
      database()->addOperation(operation);
      saved.get_future().wait();
    }
  });
  for (int i = 0; i < 40; ++i) {
    std::optional<RecordAnswer> answer;
    pullRecordChanges(kContainer, pullText(0), [&](moduleframework::ValueOrRejection a) {
      answer = answerOf(std::move(a));
      dispatch::RunLoop::main().wakeUp();
    });
    dispatch::RunLoop::main().run([&] { return answer.has_value(); });
    ASSERT_TRUE(std::holds_alternative<moduleframework::Value>(*answer));
    auto response = foundation::JSONDecoder().decode<PullRecordResponse>(
        *std::get<moduleframework::Value>(*answer).ifString());
    ASSERT_TRUE(response.has_value());
    auto changes = table(*response);
    std::map<std::string, int> times;
    for (const auto& row : changes.updated) ++times[row.id];
    for (const auto& id : changes.deleted) ++times[id];
    EXPECT_EQ(times.size(), 350u);
    for (const auto& [id, count] : times) EXPECT_EQ(count, 1) << id << " in pull " << i;
    EXPECT_LE(changes.deleted.size(), 1u);
  }
}

// The rows of a pull from 0, by id: their json_data, or "deleted".
std::map<std::string, std::string> stateOf(const TableChangeset<GenericEntry>& changes) {
  std::map<std::string, std::string> state;
  for (const auto& row : changes.updated) EXPECT_TRUE(state.emplace(row.id, row.json_data).second);
  for (const auto& id : changes.deleted) EXPECT_TRUE(state.emplace(id, "deleted").second) << id;
  return state;
}

std::vector<GenericEntry> rowsOf(int count, const std::string& data, int every = 1) {
  std::vector<GenericEntry> rows;
  for (int i = 0; i < count; i += every) rows.push_back({"row-" + std::to_string(i), data});
  return rows;
}

// A device whose clock is behind, or a clock set back between a pull and a push, loses no row:
// the answer's timestamp is a date of the database, and every save is dated after it.
TEST_F(RecordSyncTest, PullingOnFromEachTimestampMissesNoRowWhenTheClockIsSetBack) {
  ASSERT_EQ(push(pushText({{"first", "0"}}, {}, {})), RecordAnswer(kNull));
  double timestamp = pull(0).timestamp;
  for (double back : {2.0, 5.0, 1.0, 0.0}) {
    SCOPED_TRACE(back);
    advanceClock(10);
    PullRecordResponse before = pull(timestamp);
    EXPECT_TRUE(table(before).updated.empty());
    foundation::Clock::fixForTesting(clockNow().addingTimeInterval(-back));
    std::string id = "after-" + std::to_string(back);
    ASSERT_EQ(push(pushText({{id, "1"}}, {}, {})), RecordAnswer(kNull));
    PullRecordResponse after = pull(before.timestamp);
    EXPECT_EQ(table(after).updated, (std::vector<GenericEntry>{{id, "1"}}));
    // The row's own date, the newest the pull saw.
    EXPECT_NEAR(after.timestamp, fetch(id).first->modificationDate()->timeIntervalSince1970(),
                1e-6);
    timestamp = after.timestamp;
  }
}

// The pushing half of the tests below: run as their child on their device, with the service's
// clock at the time they name, it pushes their request, as another device on the account would.
constexpr const char* kChildDevice = "KOURTLY_CHILD_PUSH_DEVICE";
constexpr const char* kChildTime = "KOURTLY_CHILD_PUSH_TIME";
constexpr const char* kChildRequest = "KOURTLY_CHILD_PUSH_REQUEST";

TEST_F(RecordSyncTest, PushesForItsParent) {
  const char* folder = std::getenv(kChildDevice);
  if (!folder) GTEST_SKIP() << "runs as the child of the tests of another device's push";
  device::Device::select(folder);
  foundation::Clock::fixForTesting(
      foundation::Date::fromTimeIntervalSince1970(std::stod(std::getenv(kChildTime))));
  ASSERT_EQ(push(std::getenv(kChildRequest)), RecordAnswer(kNull));
}

class TwoDeviceRecordSyncTest : public RecordSyncTest {
 protected:
  // Another device pushes `request` with its clock at `time`; whether it succeeded.
  ::testing::AssertionResult pushFromAnotherDevice(const std::string& request, double time) {
    auto pusher = foundation::testing::runProgram(
        foundation::testing::thisProgram(), {"--gtest_filter=RecordSyncTest.PushesForItsParent"},
        {.environment = {{kChildDevice, deviceFolder().string()},
                         {kChildTime, std::to_string(time)},
                         {kChildRequest, request}},
         .outputFile = "/dev/null"});
    if (pusher.status == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the other device's push failed: " << pusher.err;
  }

  // Starts a pull and runs the service until it has answered.
  PullRecordResponse pullInTheBackground(double lastPulledAt) {
    std::optional<RecordAnswer> answer;
    pullRecordChanges(kContainer, pullText(lastPulledAt), [&](moduleframework::ValueOrRejection a) {
      answer = answerOf(std::move(a));
    });
    dispatch::waitUntilIdle();
    const auto* value = answer ? std::get_if<moduleframework::Value>(&*answer) : nullptr;
    EXPECT_TRUE(value && value->isString());
    if (!value || !value->isString()) return {};
    return foundation::JSONDecoder().decode<PullRecordResponse>(*value->ifString()).value();
  }
};

// While a pull holds its read state open between two pages, another device whose clock is 2 s
// behind pushes at once (it does not wait for the pull): it updates a row the pull has listed,
// deletes one it has yet to list and adds one. The pull answers the database as it read it
// first, each row once; its timestamp, a date of the database, is where the next pull finds
// exactly the other device's changes.
TEST_F(TwoDeviceRecordSyncTest, AnotherDevicePushesBesideAPullThatSeesOneStateOfTheDatabase) {
  ASSERT_EQ(push(pushText(rowsOf(250, "0"), {}, {})), RecordAnswer(kNull));
  double pushedAt = now1970();
  advanceClock(10);

  PullRecordResponse held;
  {
    // Read 1 is the marker fetch, read 2 the first page of live rows.
    cloudkit::ScopedReadHooksForTesting hooks([&](int read) {
      if (read != 2) return;
      EXPECT_TRUE(pushFromAnotherDevice(pushText({{"late", "1"}}, {{"row-50", "1"}}, {"row-120"}),
                                        now1970() - 2));
    });
    held = pullInTheBackground(0);
  }
  std::map<std::string, std::string> expected;
  for (const auto& row : rowsOf(250, "0")) expected[row.id] = "0";
  EXPECT_EQ(stateOf(table(held)), expected);
  EXPECT_EQ(held.timestamp, pushedAt);

  PullRecordResponse next = pull(held.timestamp);
  EXPECT_EQ(stateOf(table(next)), (std::map<std::string, std::string>{
                                      {"late", "1"}, {"row-50", "1"}, {"row-120", "deleted"}}));
  EXPECT_GT(next.timestamp, held.timestamp);
}

// A query page that fails ends the pull's one state of the database: the reads after it see
// another device's changes. The answer then keeps the request's time, and lists each row once,
// with its newest state.
TEST_F(TwoDeviceRecordSyncTest, APageThatFailsKeepsTheRequestsTimeAndEachRowIsListedOnce) {
  ASSERT_EQ(push(pushText(rowsOf(250, "0"), {}, {})), RecordAnswer(kNull));
  advanceClock(10);
  const double since = 1'600'000'000;

  PullRecordResponse partial;
  {
    // Read 3, the second page of live rows, fails; then the other device deletes a row of the
    // first page and updates another.
    cloudkit::ScopedReadHooksForTesting hooks(
        [&](int read) {
          if (read != 3) return;
          EXPECT_TRUE(
              pushFromAnotherDevice(pushText({}, {{"row-20", "1"}}, {"row-10"}), now1970()));
        },
        {3});
    partial = pullInTheBackground(since);
  }
  EXPECT_EQ(partial.timestamp, since);
  auto state = stateOf(table(partial));
  EXPECT_EQ(state.size(), 100u);
  EXPECT_EQ(state["row-10"], "deleted");
  EXPECT_EQ(state["row-99"], "0");

  auto whole = stateOf(table(pull(partial.timestamp)));
  EXPECT_EQ(whole.size(), 250u);
  EXPECT_EQ(whole["row-10"], "deleted");
  EXPECT_EQ(whole["row-20"], "1");
}

// Pushes of one app that the bundle does not await one after the other end as if each ran whole
// in the order called.
TEST_F(RecordSyncTest, OneAppsOverlappingPushesEndAsIfRunInTheOrderCalled) {
  struct Case {
    const char* name;
    std::vector<std::string> pushes;
  };
  const Case cases[] = {
      {"800 rows, then a delete of two",
       {pushText(rowsOf(800, "1"), {}, {}), pushText({}, {}, {"row-5", "row-600"})}},
      {"800 rows, then an update of two",
       {pushText(rowsOf(800, "1"), {}, {}), pushText({}, {{"row-5", "2"}, {"row-600", "2"}}, {})}},
      {"v1, v2, a delete of every third, v3",
       {pushText(rowsOf(1000, "1"), {}, {}), pushText({}, rowsOf(1000, "2"), {}),
        [] {
          Names ids;
          for (const auto& row : rowsOf(1000, "", 3)) ids.push_back(row.id);
          return pushText({}, {}, ids);
        }(),
        pushText({}, rowsOf(1000, "3"), {})}},
  };
  int database = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setting("cloudKitDirectory", "\"case-" + std::to_string(++database) + "\"");  // a fresh one
    std::map<std::string, std::string> expected;
    std::vector<std::optional<RecordAnswer>> answers(c.pushes.size());
    for (size_t i = 0; i < c.pushes.size(); ++i) {
      auto request = *decodeRequest<PushRecordRequest>(c.pushes[i]);
      const auto& rows = *request.changes.modifications;
      for (const auto& row : rows.created) expected[row.id] = row.json_data;
      for (const auto& row : rows.updated) expected[row.id] = row.json_data;
      for (const auto& id : rows.deleted) expected[id] = "deleted";
      pushRecordChanges(kContainer, c.pushes[i],
                        [&answers, i](moduleframework::ValueOrRejection a) {
                          answers[i] = answerOf(std::move(a));
                        });
    }
    dispatch::waitUntilIdle();
    for (const auto& answer : answers) EXPECT_EQ(answer, RecordAnswer(kNull));
    EXPECT_EQ(stateOf(table(pull(0))), expected);
  }
}

// A record whose stored fields are not a JSON object is left out and reported once; every other
// row is answered, and the timestamp stays at the request's time, so nothing is skipped.
TEST_F(RecordSyncTest, ADamagedRecordIsLeftOutAndReportedAndTheOtherRowsAreAnswered) {
  ASSERT_EQ(push(pushText({{"A", "1"}, {"B", "2"}, {"C", "3"}}, {}, {"D"})), RecordAnswer(kNull));
  for (const auto& [name, damage] :
       {std::pair{"B", "{\"json_data\": \"2\", \"status\": "}, std::pair{"D", "[\"deleted\"]"}}) {
    auto overwritten = cloudkit::overwriteStoredFieldsForTesting(kContainer, name, damage);
    ASSERT_TRUE(overwritten && *overwritten) << name;
  }
  ::testing::internal::CaptureStderr();
  PullRecordResponse answer = pull(0);
  std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(table(answer).updated, (std::vector<GenericEntry>{{"A", "1"}, {"C", "3"}}));
  EXPECT_TRUE(table(answer).deleted.empty());
  EXPECT_EQ(answer.timestamp, 0);
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << errors;
  for (const char* name : {"\"B\"", "\"D\""}) {
    EXPECT_NE(errors.find(std::string("VxCloudSync: the record ") + name + " cannot be read"),
              std::string::npos)
        << errors;
  }
}

}  // namespace
}  // namespace cloud_sync
