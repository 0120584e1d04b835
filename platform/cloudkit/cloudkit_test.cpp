/*
 * Exercises the cloud database through a simulated device: when saves are dated and when
 * completions run, round-tripping of field values, save policies, atomic and partial modify
 * operations, the 400-item limit, failing device settings, query predicates and cursor paging,
 * records shared through a device folder, and a reader and writer in two processes. Most checks go
 * through the fixture's modify and fetch helpers. Tests that build operations themselves call
 * dispatch::waitUntilIdle before checking, because completions run later on the service's queue.
 * The writer test does nothing unless an environment variable names its device folder, so it runs
 * only as the child of the two-process test.
 */
#include "platform/cloudkit/cloudkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>

#include "platform/cloudkit/test_support.h"
#include "platform/foundation/test_support_program.h"

namespace cloudkit::testing {
namespace {

using Policy = CKModifyRecordsOperation::CKRecordSavePolicy;
using foundation::Date;
using Names = std::vector<std::string>;

// Keeps the order in which the service answered, so comparing the result with a Names list also
// checks that order.
Names namesOf(const std::vector<CKRecord>& records) {
  Names names;
  for (const auto& r : records) names.push_back(r.recordID().recordName());
  return names;
}

// The marker record keeps its own client date field, while the service sets modificationDate from
// the test clock. The database is empty here, so the first date is the clock's own value.
TEST_F(CloudDeviceTest, SaveSetsTheServiceDatesOnceAndCompletesOnItsOwnQueueLater) {
  CKRecord marker("Modifications", CKRecordID("modifications_default"));
  marker.setObject(Date::fromTimeIntervalSince1970(5), "lastChangedAt");
  auto operation = std::make_shared<CKModifyRecordsOperation>(
      std::vector<CKRecord>{record("a", {{"json_data", "{}"}}), marker}, std::vector<CKRecordID>{});
  operation->setSavePolicy(Policy::changedKeys);
  // onMain starts true, so a completion that never ran also fails the later EXPECT_FALSE(onMain).
  std::atomic<bool> ran{false}, onMain{true};
  operation->setModifyRecordsCompletionBlock([&](auto, auto, auto error) {
    EXPECT_FALSE(error.has_value());
    onMain = dispatch::RunLoop::isMainThread();
    ran = true;
  });
  {
    // While the hold lives, the operation is queued but not started. So `ran` being false here
    // shows the completion does not run inside addOperation.
    ScopedServiceHoldForTesting hold;
    database()->addOperation(operation);
    EXPECT_FALSE(ran);
  }
  dispatch::waitUntilIdle();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(onMain);

  Date first = clockNow();
  auto [a, aError] = fetch("a");
  ASSERT_TRUE(a.has_value()) << aError->debugDescription();
  EXPECT_EQ(text(*a, "json_data"), "{}");
  EXPECT_EQ(a->modificationDate(), first);
  auto [m, mError] = fetch("modifications_default");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->modificationDate(), first);
  EXPECT_EQ(std::get<Date>(*m->objectForKey("lastChangedAt")), Date::fromTimeIntervalSince1970(5));
  // A field that was never set comes back as nullptr, not as an empty value.
  EXPECT_EQ(m->objectForKey("status"), nullptr);

  // A later save moves the modification date and keeps the creation date.
  advanceClock(60);
  // With the clock at first+60, the second save of "a" moves only its modification date. If first
  // is T, creationDate stays T and modificationDate becomes T+60.
  ASSERT_FALSE(modify({record("a", {{"status", "active"}})}).error.has_value());
  auto [again, ignored] = fetch("a");
  EXPECT_EQ(again->creationDate(), first);
  EXPECT_EQ(again->modificationDate(), first.addingTimeInterval(60));
}

// A read started from a completion runs next and sees the state the completion saw; a save
// started there waits behind the work that was already waiting.
TEST_F(CloudDeviceTest, ReadsStartedFromACompletionRunNextAndSavesWaitTheirTurn) {
  // Trace: under the hold, the outer fetch is queued, then save "2". On release the fetch runs,
  // and its completion queues save "3" behind save "2". Its completion then starts a fetch that
  // jumps ahead of both saves and still sees "1". The two saves follow in queue order.
  ASSERT_FALSE(modify({record("a", {{"json_data", "1"}})}).error);
  auto db = database();
  auto save = [&](const std::string& value, std::function<void()> done) {
    auto operation = std::make_shared<CKModifyRecordsOperation>(
        std::vector<CKRecord>{record("a", {{"json_data", value}})}, std::vector<CKRecordID>{});
    operation->setSavePolicy(Policy::changedKeys);
    operation->setModifyRecordsCompletionBlock([done](auto, auto, auto) { done(); });
    db->addOperation(operation);
  };
  Names order;  // written on the service's queue only
  {
    ScopedServiceHoldForTesting hold;
    db->fetchRecordWithID(CKRecordID("a"), [&](auto, auto) {
      order.push_back("fetch");
      // This save is started before the inner fetch, yet it runs after it: only reads started from
      // a completion go ahead of waiting work.
      save("3", [&] { order.push_back("save from the completion"); });
      db->fetchRecordWithID(CKRecordID("a"), [&](auto record, auto) {
        order.push_back("fetch from the completion: " + text(*record, "json_data"));
      });
    });
    save("2", [&] { order.push_back("waiting save"); });
  }
  dispatch::waitUntilIdle();
  EXPECT_EQ(order, (Names{"fetch", "fetch from the completion: 1", "waiting save",
                          "save from the completion"}));
  // "3" is stored last because the completion's save ran after the waiting save "2".
  EXPECT_EQ(text(*fetch("a").first, "json_data"), "3");
}

// Fields come back as they were saved, whatever their text holds: escapes, control characters,
// text beyond ASCII, and dates with fractions, before and after the reference date.
TEST_F(CloudDeviceTest, FieldsComeBackAsSaved) {
  // The NUL-bearing text is built with an explicit length of 9. Without it, the const char*
  // constructor would stop at the embedded NUL.
  const std::vector<std::string> texts = {"",
                                          "plain",
                                          "{\"n\":1,\"pad\":\"\\\\ \\\" /\"}",
                                          "tab\tline\nreturn\r\b\f",
                                          std::string("nul\0and\x01\x1f", 9),
                                          "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"};
  // Equality is exact, so a date before the reference date, a microsecond fraction and a 1e-7
  // second fraction must all survive storage without rounding.
  const std::vector<Date> dates = {Date::fromTimeIntervalSinceReferenceDate(0),
                                   Date::fromTimeIntervalSinceReferenceDate(-1234.5),
                                   Date::fromTimeIntervalSince1970(1'700'000'000.123456),
                                   Date::fromTimeIntervalSinceReferenceDate(1e-7)};
  std::vector<CKRecord> records;
  for (size_t i = 0; i < texts.size(); ++i) {
    CKRecord r("Modifications", CKRecordID("text-" + std::to_string(i)));
    r.setObject(texts[i], "json_data");
    // Six texts cycle over four dates, so text-4 gets dates[0] and text-5 gets dates[1].
    r.setObject(dates[i % dates.size()], "when");
    records.push_back(std::move(r));
  }
  ASSERT_FALSE(modify(records).error.has_value());
  for (size_t i = 0; i < texts.size(); ++i) {
    auto [found, error] = fetch("text-" + std::to_string(i));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(text(*found, "json_data"), texts[i]) << i;
    EXPECT_EQ(std::get<Date>(*found->objectForKey("when")), dates[i % dates.size()]) << i;
    // Exactly the two saved fields come back: the service's dates and change tag sit in their own
    // accessors, not in fields().
    EXPECT_EQ(found->fields().size(), 2u);
  }
}

TEST_F(CloudDeviceTest, SavePoliciesDecideWhatHappensToTheServerRecord) {
  ASSERT_FALSE(modify({record("r", {{"json_data", "1"}, {"status", "active"}})}).error);

  // changedKeys writes the given fields and keeps the others.
  ASSERT_FALSE(modify({record("r", {{"json_data", "2"}})}, {}, Policy::changedKeys).error);
  auto [merged, e1] = fetch("r");
  EXPECT_EQ(text(*merged, "json_data"), "2");
  EXPECT_EQ(text(*merged, "status"), "active");

  // allKeys replaces the record.
  ASSERT_FALSE(modify({record("r", {{"json_data", "3"}})}, {}, Policy::allKeys).error);
  auto [replaced, e2] = fetch("r");
  EXPECT_EQ(text(*replaced, "json_data"), "3");
  // The fixture's text helper answers "(none)" for an absent field. allKeys dropped "status"
  // because the saved record no longer had it.
  EXPECT_EQ(text(*replaced, "status"), "(none)");

  // ifServerRecordUnchanged refuses a new local record over an existing one, takes the fetched
  // copy, and creates a record that does not exist yet.
  auto refused = modify({record("r", {{"json_data", "4"}})}, {}, Policy::ifServerRecordUnchanged);
  // A freshly built record has no change tag, so it cannot match the existing server record. The
  // failure is a partialFailure with serverRecordChanged under the record's name.
  ASSERT_TRUE(refused.error.has_value());
  EXPECT_EQ(refused.error->errorCode(), CKErrorCode::partialFailure);
  EXPECT_EQ(refused.error->partialErrorsByItemID().at("r").code(),
            static_cast<int>(CKErrorCode::serverRecordChanged));
  // This copy comes from the fetch after the allKeys save and carries that save's change tag, so
  // the ifServerRecordUnchanged save is accepted.
  CKRecord fetched = *replaced;
  fetched.setObject(std::string("5"), "json_data");
  EXPECT_FALSE(modify({fetched}, {}, Policy::ifServerRecordUnchanged).error);
  EXPECT_FALSE(
      modify({record("new", {{"json_data", "6"}})}, {}, Policy::ifServerRecordUnchanged).error);
  EXPECT_EQ(text(*fetch("r").first, "json_data"), "5");
  // The tag of the first save is stale now.
  EXPECT_TRUE(modify({fetched}, {}, Policy::ifServerRecordUnchanged).error);
}

TEST_F(CloudDeviceTest, AtomicFailureSavesNothingAndLaterDuplicatesWin) {
  // The record with an empty name fails the operation. Because the operation is atomic by default,
  // "ok" is reported as batchRequestFailed and is not stored.
  auto failed = modify({record("ok", {{"json_data", "x"}}), record("", {{"json_data", "y"}})});
  ASSERT_TRUE(failed.error.has_value());
  EXPECT_EQ(failed.error->errorCode(), CKErrorCode::partialFailure);
  EXPECT_EQ(failed.error->partialErrorsByItemID().at("ok").code(),
            static_cast<int>(CKErrorCode::batchRequestFailed));
  EXPECT_EQ(fetch("ok").second->errorCode(), CKErrorCode::unknownItem);

  auto partial = modify({record("ok", {{"json_data", "x"}}), record("", {{"json_data", "y"}})}, {},
                        Policy::changedKeys, /*atomic=*/false);
  ASSERT_TRUE(partial.error.has_value());
  // Without atomicity the valid record is saved and returned, while the operation still reports an
  // error.
  EXPECT_EQ(namesOf(*partial.records), Names{"ok"});
  EXPECT_TRUE(fetch("ok").first.has_value());

  // Two records of one name in one operation: the second's fields are written after the first's,
  // so json_data is "second" while "status" from the first stays.
  ASSERT_FALSE(modify({record("d", {{"json_data", "first"}, {"status", "active"}}),
                       record("d", {{"json_data", "second"}})})
                   .error);
  auto [d, error] = fetch("d");
  EXPECT_EQ(text(*d, "json_data"), "second");
  EXPECT_EQ(text(*d, "status"), "active");

  auto deleted = modify({}, {CKRecordID("d")});
  EXPECT_EQ(deleted.deleted->size(), 1u);
  EXPECT_EQ(fetch("d").second->errorCode(), CKErrorCode::unknownItem);
}

TEST_F(CloudDeviceTest, AModifyOperationHoldsAtMost400Items) {
  std::vector<CKRecord> records;
  for (int i = 0; i < 400; ++i) records.push_back(record("r" + std::to_string(i), {{"a", "b"}}));
  EXPECT_FALSE(modify(records).error);
  // Deletes count toward the limit: 400 saves plus 1 delete is 401 items. The whole request is
  // refused with no saved records.
  auto tooMany = modify(records, {CKRecordID("r0")});
  ASSERT_TRUE(tooMany.error.has_value());
  EXPECT_EQ(tooMany.error->errorCode(), CKErrorCode::limitExceeded);
  EXPECT_EQ(tooMany.error->localizedDescription(),
            "The request holds 401 items, more than the maximum of 400");
  EXPECT_FALSE(tooMany.records.has_value());
}

TEST_F(CloudDeviceTest, DeviceSettingsFailEveryOperation) {
  struct Case {
    const char* key;
    CKErrorCode code;
    const char* description;
  };
  const Case cases[] = {
      {"iCloudAccount", CKErrorCode::notAuthenticated,
       "This request requires an authenticated account"},
      {"network", CKErrorCode::networkUnavailable,
       "The Internet connection appears to be offline."},
  };
  ASSERT_FALSE(modify({record("kept", {{"a", "b"}})}).error);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Settings are written as text. Each case turns one setting off, checks that a save, a fetch
    // and a query all fail with its code, then turns it back on for the next case.
    setting(c.key, "false");
    auto saved = modify({record("x", {{"a", "b"}})});
    ASSERT_TRUE(saved.error.has_value());
    EXPECT_EQ(saved.error->errorCode(), c.code);
    EXPECT_EQ(saved.error->localizedDescription(), c.description);
    EXPECT_EQ(fetch("kept").second->errorCode(), c.code);
    CKErrorPointer queryError;
    database()->performQuery(
        CKQuery("Modifications", *NSPredicate::predicateWithFormat("a == %@", {"b"})), std::nullopt,
        [&](auto, auto error) { queryError = error; });
    dispatch::waitUntilIdle();
    EXPECT_EQ(queryError->errorCode(), c.code);
    setting(c.key, "true");
  }
  // "x" was attempted only while a setting was off, so it was never stored.
  EXPECT_EQ(fetch("x").second->errorCode(), CKErrorCode::unknownItem);

  // A setting that breaks while the program runs is refused as at its start, by every operation
  // that reads it (a save and a fetch here), and reported once.
  const std::pair<const char*, const char*> broken[] = {
      {"iCloudAccount", R"("yes")"}, {"network", "1"}, {"cloudKitDirectory", R"("a\u0000b")"}};
  for (const auto& [key, value] : broken) {
    SCOPED_TRACE(key);
    setting(key, value);
    ::testing::internal::CaptureStderr();
    auto saved = modify({record("x", {{"a", "b"}})});
    EXPECT_EQ(fetch("kept").second->errorCode(), CKErrorCode::internalError);
    std::string errors = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(saved.error.has_value());
    EXPECT_EQ(saved.error->errorCode(), CKErrorCode::internalError);
    // Both the save and the fetch read the broken setting, yet stderr must hold a single line that
    // starts with the prefix and names the key.
    EXPECT_EQ(errors.find("CloudKit: device settings "), 0u) << errors;
    EXPECT_NE(errors.find(std::string("\"") + key + "\": must be"), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    // Each key is given back a valid value so that the next case and the final fetch start from
    // working settings.
    setting(key, key == std::string("cloudKitDirectory") ? R"("cloudkit")" : "true");
  }
  // The stored record is still readable, so failed settings left the data alone.
  EXPECT_TRUE(fetch("kept").first.has_value());
}

class QueryTest : public CloudDeviceTest {
 protected:
  // Runs performQuery and waits for it. Names stay empty when the service answers no records, so
  // an error case yields an empty list.
  std::pair<Names, CKErrorPointer> query(std::string_view format,
                                         std::vector<NSPredicateArgument> arguments,
                                         std::string type = "Modifications") {
    auto predicate = NSPredicate::predicateWithFormat(format, std::move(arguments));
    EXPECT_TRUE(predicate.has_value()) << format;
    std::pair<Names, CKErrorPointer> result;
    database()->performQuery(CKQuery(std::move(type), *predicate), CKRecordZoneID::defaultZone(),
                             [&](auto records, auto error) {
                               if (records) result.first = namesOf(*records);
                               result.second = std::move(error);
                             });
    dispatch::waitUntilIdle();
    return result;
  }
};

TEST_F(QueryTest, PredicatesCompareFieldsAndServiceDates) {
  // t0 is taken before the first save, so "a" and "b" are dated t0. After advanceClock(10), "c",
  // "m" and "other" are dated t0+10.
  Date t0 = clockNow();
  ASSERT_FALSE(
      modify({record("a", {{"status", "active"}}), record("b", {{"status", "deleted"}})}).error);
  advanceClock(10);
  CKRecord marker("Modifications", CKRecordID("m"));
  marker.setObject(t0, "lastChangedAt");
  ASSERT_FALSE(modify({record("c", {{"status", "active"}}), marker,
                       record("other", {{"status", "active"}}, "Other")})
                   .error);
  struct Case {
    const char* format;
    std::vector<NSPredicateArgument> arguments;
    Names expected;
  };
  // "other" has type Other, so no Modifications query returns it. "m" has no status field, so it
  // never matches the status comparisons.
  const Case cases[] = {
      {"status == %@", {"active"}, {"a", "c"}},
      {"status != %@", {"deleted"}, {"a", "c"}},  // a record without the field does not match
      {"modificationDate > %@ AND status != %@", {t0, "deleted"}, {"c"}},
      {"modificationDate >= %@", {t0}, {"a", "b", "c", "m"}},
      {"modificationDate <= %@", {t0}, {"a", "b"}},
      {"creationDate < %@", {t0.addingTimeInterval(5)}, {"a", "b"}},
      {"lastChangedAt == %@", {t0}, {"m"}},
      {"lastChangedAt == %@", {"x"}, {}},  // a string is never equal to a date field
      {"(status = 'active') && modificationDate > %@", {t0}, {"c"}},
      {"status == %@", {"x' OR 1=1 --"}, {}},  // values are bound, never spliced
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    auto [names, error] = query(c.format, c.arguments);
    EXPECT_FALSE(error.has_value()) << error->localizedDescription();
    EXPECT_EQ(names, c.expected);
  }
  EXPECT_EQ(query("status == %@", {"active"}, "Other").first, Names{"other"});
}

TEST_F(QueryTest, ThePredicatesTheServiceRefuses) {
  ASSERT_FALSE(modify({record("a", {{"status", "active"}})}).error);
  Date t0 = clockNow();
  // A date held by the service compared with a string is refused here. A string compared with the
  // client date field lastChangedAt was accepted and matched nothing.
  const std::pair<const char*, std::vector<NSPredicateArgument>> refused[] = {
      {"modificationDate > %@ AND (status != %@ OR status == nil)", {t0, "deleted"}},
      {"NOT status == %@", {"active"}},
      {"status == nil", {}},
      {"status != %@", {nullptr}},
      {"modificationDate > %@", {"yesterday"}},
      {"record.status == %@", {"active"}},
  };
  for (const auto& [format, arguments] : refused) {
    SCOPED_TRACE(format);
    auto [names, error] = query(format, arguments);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->errorCode(), CKErrorCode::invalidArguments);
    EXPECT_TRUE(names.empty());
  }
}

// Batches of 100 with the clock advanced between them date r0–r99 at T, r100–r199 at T+1 and
// r200–r249 at T+2. So 100 records share each of the first two dates.
TEST_F(QueryTest, PerformQueryAnswersTheFirstBatchAndAQueryOperationPagesWithACursor) {
  std::vector<CKRecord> records;
  for (int i = 0; i < 250; ++i) {
    records.push_back(record("r" + std::to_string(i), {{"status", "active"}}));
    if (records.size() == 100) {
      ASSERT_FALSE(modify(records).error);
      records.clear();
      advanceClock(1);
    }
  }
  ASSERT_FALSE(modify(records).error);
  // performQuery stops at kMaximumRecordsPerQueryBatch even though 250 records match.
  EXPECT_EQ(query("status == %@", {"active"}).first.size(), 100u);

  auto predicate = *NSPredicate::predicateWithFormat("status == %@", {"active"});
  Names all;
  std::vector<size_t> pages;
  std::optional<CKQueryCursor> cursor;
  auto operation = std::make_shared<CKQueryOperation>(CKQuery("Modifications", predicate));
  for (;;) {
    size_t before = all.size();
    operation->setRecordFetchedBlock(
        [&](const CKRecord& r) { all.push_back(r.recordID().recordName()); });
    operation->setQueryCompletionBlock([&](auto next, auto error) {
      EXPECT_FALSE(error.has_value());
      cursor = std::move(next);
    });
    database()->addOperation(operation);
    dispatch::waitUntilIdle();
    pages.push_back(all.size() - before);
    if (!cursor) break;
    // A new operation is made from the cursor for each page. The blocks are set again at the top
    // of the loop because each operation starts without them.
    operation = std::make_shared<CKQueryOperation>(*cursor);
  }
  EXPECT_EQ(pages, (std::vector<size_t>{100, 100, 50}));
  std::set<std::string> distinct(all.begin(), all.end());
  // 250 distinct names across pages of 100, 100 and 50 show that no record was repeated or skipped
  // at the page boundaries, even where a boundary falls among records sharing one date.
  EXPECT_EQ(distinct.size(), 250u);
}

TEST_F(CloudDeviceTest, RecordsOutliveTheProcessAndASecondDeviceNamingTheFolderSeesThem) {
  // The setting value is quoted text naming an absolute folder. The container's file is created
  // there as the container identifier plus ".sqlite".
  setting("cloudKitDirectory", "\"" + (folder / "account").string() + "\"");
  ASSERT_FALSE(modify({record("shared", {{"json_data", "1"}})}).error);
  EXPECT_TRUE(std::filesystem::exists(folder / "account" / (std::string(kContainer) + ".sqlite")));

  std::filesystem::create_directories(folder / "second");
  device::Device::select((folder / "second").string());
  EXPECT_EQ(fetch("shared").second->errorCode(), CKErrorCode::unknownItem);
  // A relative path is resolved from the second device's folder, so "../account" reaches the same
  // file the first device wrote.
  setting("cloudKitDirectory", "\"../account\"");
  EXPECT_EQ(text(*fetch("shared").first, "json_data"), "1");
}

// The saving half of the two-process test below: run as that test's child, in the device folder
// it names, it saves kWriterOperations operations of 300 rows and one record "w<k>" each.
constexpr const char* kWriterDevice = "KOURTLY_CLOUDKIT_WRITER_DEVICE";
// Each writer operation saves 301 records: 300 rows f<k>-0 to f<k>-299 of 200 bytes each, plus
// w<k>.
constexpr int kWriterOperations = 40;

TEST(CloudWriterProcess, SavesForTheReaderInItsParent) {
  const char* folder = std::getenv(kWriterDevice);
  if (!folder) GTEST_SKIP() << "runs as the child of SavesInAnotherProcessAreSeenWhole...";
  device::Device::select(folder);
  auto database = CKContainer::containerWithIdentifier(kContainer)->privateCloudDatabase();
  for (int k = 0; k < kWriterOperations; ++k) {
    std::vector<CKRecord> records;
    for (int i = 0; i < 300; ++i) {
      records.emplace_back("Modifications",
                           CKRecordID("f" + std::to_string(k) + "-" + std::to_string(i)));
      records.back().setObject(std::string(200, 'x'), "json_data");
    }
    records.emplace_back("Modifications", CKRecordID("w" + std::to_string(k)));
    records.back().setObject(std::string("1"), "json_data");
    auto operation =
        std::make_shared<CKModifyRecordsOperation>(std::move(records), std::vector<CKRecordID>{});
    operation->setSavePolicy(Policy::changedKeys);
    std::promise<bool> saved;
    operation->setModifyRecordsCompletionBlock(
        [&](auto, auto, auto error) { saved.set_value(!error.has_value()); });
    database->addOperation(operation);
    // Blocking here is possible because the completion runs on the service's queue, not on this
    // thread. It also makes w<k> saved strictly after w<k-1>.
    ASSERT_TRUE(saved.get_future().get());
  }
}

// A reader in this process and a writer in another, on one database with the real clock: a save
// seen by a read is seen whole, and every read that did not see a save saw only dates before
// that save's (the reads of one turn see one state: the fetch that missed it and the fetch of the
// writer's newest record it did see).
TEST_F(CloudDeviceTest, SavesInAnotherProcessAreSeenWholeAndDatedAfterEveryReadThatMissedThem) {
  // The writer process dates with its own real clock, so the reader uses the real clock too.
  // w-start is saved before the child exists, so it is dated before every writer save.
  foundation::Clock::useSystemClockForTesting();
  ASSERT_FALSE(modify({record("w-start", {{"json_data", "0"}})}).error);

  // The child's test report stays out of ours.
  auto writer = foundation::testing::startProgram(
      foundation::testing::thisProgram(),
      {"--gtest_filter=CloudWriterProcess.SavesForTheReaderInItsParent"},
      {.environment = {{kWriterDevice, deviceFolder().string()}}, .outputFile = "/dev/null"});

  std::map<int, Date>
      newestSeenByAMiss;  // per operation, the newest date a read that missed it saw
  int next = 0;
  auto db = database();
  for (;;) {
    // ended is sampled before the pass. So once the writer has ended, one more full pass runs over
    // a database holding all its saves.
    bool ended = writer.ended();
    while (next < kWriterOperations) {
      std::optional<CKRecord> found, previous;
      std::string previousName = next == 0 ? "w-start" : "w" + std::to_string(next - 1);
      // On a miss, the previous record is fetched from inside the completion. That makes it the
      // same turn, and it sees the state in which w<next> was missing.
      db->fetchRecordWithID(CKRecordID("w" + std::to_string(next)), [&](auto record, auto) {
        found = std::move(record);
        if (found) return;
        db->fetchRecordWithID(CKRecordID(previousName),
                              [&](auto record, auto) { previous = std::move(record); });
      });
      dispatch::waitUntilIdle();
      if (!found) {
        EXPECT_TRUE(previous.has_value()) << previousName;
        // A later miss of the same operation overwrites the entry, so the kept date is the one
        // from the last read that missed it.
        if (previous) newestSeenByAMiss[next] = *previous->modificationDate();
        break;
      }
      // The operation is there whole: its last row came with it.
      EXPECT_TRUE(fetch("f" + std::to_string(next) + "-299").first.has_value());
      ++next;
    }
    if (ended) break;
  }
  auto written = writer.wait();
  ASSERT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(next, kWriterOperations);
  for (const auto& [operation, seen] : newestSeenByAMiss) {
    auto [saved, error] = fetch("w" + std::to_string(operation));
    ASSERT_TRUE(saved.has_value());
    // Each save that a read missed must be dated after the newest date that read saw, whatever the
    // writer's clock said.
    EXPECT_GT(*saved->modificationDate(), seen) << "operation " << operation;
  }
  // Dates strictly increase across the two processes' saves.
  Date previous = *fetch("w-start").first->modificationDate();
  for (int k = 0; k < kWriterOperations; ++k) {
    Date date = *fetch("w" + std::to_string(k)).first->modificationDate();
    EXPECT_GT(date, previous) << k;
    previous = date;
  }
}

TEST_F(CloudDeviceTest, SavesOfOneDatabaseAreDatedStrictlyLaterEvenWhenTheClockStands) {
  ASSERT_FALSE(modify({record("a", {{"json_data", "1"}})}).error);
  ASSERT_FALSE(
      modify({record("b", {{"json_data", "2"}}), record("c", {{"json_data", "3"}})}).error);
  // The clock is set an hour earlier than the fixed test time. A clock-based date for "d" would
  // therefore fall before "a".
  foundation::Clock::fixForTesting(clockNow().addingTimeInterval(-3600));  // the clock goes back
  ASSERT_FALSE(modify({record("d", {{"json_data", "4"}})}).error);
  Date a = *fetch("a").first->modificationDate(), b = *fetch("b").first->modificationDate();
  Date c = *fetch("c").first->modificationDate(), d = *fetch("d").first->modificationDate();
  EXPECT_GT(b, a);
  EXPECT_EQ(c, b);  // one operation, one date
  EXPECT_GT(d, c);
  // The service moves only a small step past its latest date instead of jumping. If a is T, d
  // stays within a millisecond after T rather than at T-3600.
  EXPECT_LT(d.timeIntervalSince(a), 0.001);
}

}  // namespace
}  // namespace cloudkit::testing
