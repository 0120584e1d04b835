// The push and pull against the cloud database of a test device, with the service's clock fixed.
#include <gtest/gtest.h>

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
  // First pull on an empty database: the marker does not exist.
  RecordAnswer first = pullAnswer(0);
  EXPECT_EQ(first, RecordAnswer(moduleframework::Value(
                       R"({"timestamp":1700000000.0,"changes":{"modifications":{"created":[],)"
                       R"("updated":[],"deleted":[]}}})")));
  ASSERT_EQ(push(pushText({{"A", "1"}}, {}, {})), RecordAnswer(kNull));
  double marker = now1970();
  advanceClock(30);
  ServiceRequestCountsForTesting::reset();
  for (double at : {marker, marker + 0.5, marker + 3600, marker * 1000}) {
    SCOPED_TRACE(at);
    auto answer = pull(at);
    EXPECT_EQ(answer.timestamp, now1970());
    EXPECT_EQ(table(answer), TableChangeset<GenericEntry>{});
  }
  EXPECT_EQ(ServiceRequestCountsForTesting::current().fetches, 4);
  EXPECT_EQ(ServiceRequestCountsForTesting::current().queries, 0);

  auto changed = pull(marker - 0.5);
  EXPECT_EQ(table(changed).updated, (std::vector<GenericEntry>{{"A", "1"}}));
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
  double start = now1970();
  auto online = pull(0);
  advanceClock(5);
  ASSERT_EQ(push(pushText({{"meanwhile", "1"}}, {}, {})), RecordAnswer(kNull));
  advanceClock(5);
  setting("network", "false");
  auto offline = pull(online.timestamp);
  EXPECT_EQ(offline.timestamp, start);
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

  // Beside the pulls, one save after another on the service's queue.
  std::atomic<bool> stop{false};
  std::thread updater([&] {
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
  stop = true;
  updater.join();
}

// The pushing half of the test below: run as that test's child on its device, with the service's
// clock at the time it names, it pushes the row "late", as another app on the account would.
constexpr const char* kLatePushDevice = "KOURTLY_LATE_PUSH_DEVICE";
constexpr const char* kLatePushTime = "KOURTLY_LATE_PUSH_TIME";

TEST_F(RecordSyncTest, PushesTheLateRowForItsParent) {
  const char* folder = std::getenv(kLatePushDevice);
  if (!folder)
    GTEST_SKIP() << "runs as the child of APullRacingAPushReportsTheRowThatLandedAfterItsStart";
  device::Device::select(folder);
  foundation::Clock::fixForTesting(
      foundation::Date::fromTimeIntervalSince1970(std::stod(std::getenv(kLatePushTime))));
  ASSERT_EQ(push(pushText({{"late", "2"}}, {}, {})), RecordAnswer(kNull));
}

TEST_F(RecordSyncTest, APullRacingAPushReportsTheRowThatLandedAfterItsStart) {
  ASSERT_EQ(push(pushText({{"early", "1"}}, {}, {})), RecordAnswer(kNull));
  double since = now1970() - 1;
  advanceClock(10);
  double pullStart = now1970();

  std::optional<RecordAnswer> answer;
  {
    cloudkit::ScopedServiceHoldForTesting hold;
    pullRecordChanges(kContainer, pullText(since), [&](moduleframework::ValueOrRejection a) {
      answer = answerOf(std::move(a));
    });
    dispatch::waitUntilIdle();  // the pull has taken its time and waits to fetch the marker
    // Meanwhile, five seconds on, another process pushes a row.
    auto pusher = foundation::testing::runProgram(
        foundation::testing::thisProgram(),
        {"--gtest_filter=RecordSyncTest.PushesTheLateRowForItsParent"},
        {.environment = {{kLatePushDevice, deviceFolder().string()},
                         {kLatePushTime, std::to_string(pullStart + 5)}},
         .outputFile = "/dev/null"});
    ASSERT_EQ(pusher.status, 0) << pusher.err;
  }
  dispatch::waitUntilIdle();
  ASSERT_TRUE(answer && std::holds_alternative<moduleframework::Value>(*answer));
  auto response = foundation::JSONDecoder().decode<PullRecordResponse>(
      *std::get<moduleframework::Value>(*answer).ifString());
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->timestamp, pullStart);
  EXPECT_EQ(table(*response).updated, (std::vector<GenericEntry>{{"early", "1"}, {"late", "2"}}));
  EXPECT_GT(fetch("late").first->modificationDate()->timeIntervalSince1970(), response->timestamp);
  // So the next pull, from this answer's timestamp, reports the late row again.
  EXPECT_EQ(table(pull(response->timestamp)).updated, (std::vector<GenericEntry>{{"late", "2"}}));
}

}  // namespace
}  // namespace cloud_sync
