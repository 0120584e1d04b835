// Shared by the tests of the cloud database and of its users: a fresh device folder per test, a
// fixed service clock, and the database's operations run to their end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/cloudkit/cloudkit.h"
#include "platform/device/device.h"
#include "platform/device/test_support.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/clock.h"

namespace cloudkit::testing {

inline constexpr const char* kContainer = "iCloud.test.records";

class CloudDeviceTest : public device::testing::DeviceTest {
 protected:
  // Each test starts at the same fixed service time (1,700,000,000 seconds after 1970) with the
  // service request counts reset, so dates and counts are the same on every run.
  void SetUp() override {
    device::testing::DeviceTest::SetUp();
    foundation::Clock::fixForTesting(foundation::Date::fromTimeIntervalSince1970(1'700'000'000));
    ServiceRequestCountsForTesting::reset();
  }
  void TearDown() override {
    // Queued work is drained before the system clock returns, so operations still pending from the
    // test finish on the fixed clock.
    dispatch::waitUntilIdle();
    foundation::Clock::useSystemClockForTesting();
  }
  static void advanceClock(double seconds) { foundation::Clock::advanceForTesting(seconds); }
  static foundation::Date clockNow() { return foundation::Clock::now(); }

  std::shared_ptr<CKDatabase> database() {
    return CKContainer::containerWithIdentifier(kContainer)->privateCloudDatabase();
  }

  struct Saved {
    std::optional<std::vector<CKRecord>> records;
    std::optional<std::vector<CKRecordID>> deleted;
    CKErrorPointer error;
  };
  Saved modify(std::vector<CKRecord> records, std::vector<CKRecordID> deletes = {},
               CKModifyRecordsOperation::CKRecordSavePolicy policy =
                   CKModifyRecordsOperation::CKRecordSavePolicy::changedKeys,
               bool atomic = true) {
    auto operation =
        std::make_shared<CKModifyRecordsOperation>(std::move(records), std::move(deletes));
    operation->setSavePolicy(policy);
    operation->setAtomic(atomic);
    Saved saved;
    // The block writes into the local `saved` by reference; waitUntilIdle below must run before
    // returning so the block has run. If it never runs, every member of `saved` stays empty.
    operation->setModifyRecordsCompletionBlock([&](auto records, auto deleted, auto error) {
      saved = {std::move(records), std::move(deleted), std::move(error)};
    });
    database()->addOperation(operation);
    dispatch::waitUntilIdle();
    return saved;
  }

  std::pair<std::optional<CKRecord>, CKErrorPointer> fetch(const std::string& name) {
    std::pair<std::optional<CKRecord>, CKErrorPointer> result;
    // Same pattern as modify: `result` is filled by the callback, and only once dispatch goes
    // idle.
    database()->fetchRecordWithID(CKRecordID(name), [&](auto record, auto error) {
      result = {std::move(record), std::move(error)};
    });
    dispatch::waitUntilIdle();
    return result;
  }

  // Each pair is a key and its string value; the type defaults to "Modifications".
  static CKRecord record(const std::string& name,
                         std::vector<std::pair<std::string, std::string>> fields,
                         const std::string& type = "Modifications") {
    CKRecord r(type, CKRecordID(name));
    for (auto& [key, value] : fields) r.setObject(value, key);
    return r;
  }

  // Gives "(none)" both when the key is absent and when its value is not a string, so a test can
  // compare one string either way.
  static std::string text(const CKRecord& record, std::string_view key) {
    const auto* value = record.objectForKey(key);
    const auto* s = value ? std::get_if<std::string>(value) : nullptr;
    return s ? *s : "(none)";
  }
};

}  // namespace cloudkit::testing
