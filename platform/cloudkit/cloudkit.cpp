#include "platform/cloudkit/cloudkit.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>

#include "platform/cloudkit/record_store.h"
#include "platform/device/device.h"
#include "platform/dispatch/dispatch.h"

namespace cloudkit {

using foundation::Date;
using foundation::Error;
using foundation::ErrorOr;

CKError::CKError(CKErrorCode code, std::string localizedDescription, std::string debugDescription)
    : Error(CKErrorDomain, code, std::move(localizedDescription), std::move(debugDescription)) {}

void CKError::setPartialError(const std::string& recordName, Error error) {
  partialErrors_[recordName] = std::move(error);
}

const CKRecordValue* CKRecord::objectForKey(std::string_view key) const {
  auto it = fields_.find(key);
  return it == fields_.end() ? nullptr : &it->second;
}

void CKRecord::setServerStateForService(Date created, Date modified, std::string changeTag) {
  creationDate_ = created;
  modificationDate_ = modified;
  recordChangeTag_ = std::move(changeTag);
}

namespace {

// The service's queue: every operation runs there, one at a time, and so do the completions.
// While a test holds the service, work waits in `held` and is posted, in order, on release.
struct Service {
  dispatch::SerialQueue queue{"cloudkit.service"};
  std::mutex mutex;
  int holds = 0;
  std::vector<dispatch::Closure> held;
  std::atomic<long> fetches{0}, queries{0}, modifies{0};
  // The test's read hooks (ScopedReadHooksForTesting), read on the service's queue.
  std::function<void(int)> afterRead;
  std::vector<int> failingReads;
};

Service& service() {
  static auto* s = new Service;  // Never destroyed: completions may run while the process exits.
  return *s;
}

// A turn of the service: one piece of work posted to its queue, then the reads added from it (a
// completion that fetches or queries again), which run after it in the same turn, before other
// work. The turn's reads share one transaction, so a fetch and the queries and pages that follow
// it see one state of the database and take its lock once; the device's settings are read once a
// turn. A save added from a turn starts a turn of its own behind the work already waiting.
struct Turn {
  std::vector<dispatch::Closure> reads;  // appended to while they run
  int readsBegun = 0;
  detail::SharedReads shared;
  std::map<std::string, ErrorOr<detail::RecordStore>> stores;  // by container
};
thread_local Turn* currentTurn = nullptr;  // on the service's queue, while a turn runs

dispatch::Closure asTurn(dispatch::Closure work) {
  return [work = std::move(work)]() mutable {
    Turn turn;
    currentTurn = &turn;
    work();
    work = dispatch::Closure();
    for (size_t i = 0; i < turn.reads.size(); ++i) {
      dispatch::Closure next = std::move(turn.reads[i]);
      next();
    }
    currentTurn = nullptr;
  };
}

enum class Work { read, save };

void post(Work kind, dispatch::Closure work) {
  auto& s = service();
  std::lock_guard lock(s.mutex);
  if (kind == Work::read && currentTurn) {
    currentTurn->reads.push_back(std::move(work));
  } else if (s.holds > 0) {
    s.held.push_back(asTurn(std::move(work)));
  } else {
    s.queue.async(asTurn(std::move(work)));
  }
}

CKError asCKError(const Error& error) {
  return CKError(static_cast<CKErrorCode>(error.code()), error.localizedDescription(),
                 error.debugDescription());
}

// The store of a container on the current device, unless the device keeps the service from
// answering: no iCloud account, or no network.
ErrorOr<detail::RecordStore> readStore(const std::string& containerIdentifier) {
  auto& device = device::Device::current();
  // A setting broken while the program runs fails the operation and is reported once.
  auto failure = [](const Error& settingError) {
    device::Device::reportBrokenSetting("CloudKit", settingError);
    return CKError(CKErrorCode::internalError, settingError.localizedDescription(),
                   settingError.debugDescription());
  };
  auto read = device.settings();
  if (!read) return failure(read.error());
  const device::DeviceSettings& settings = *read;
  auto account = settings.boolean("iCloudAccount", true);
  if (!account) return failure(account.error());
  if (!*account) {
    return CKError(CKErrorCode::notAuthenticated, "This request requires an authenticated account",
                   "CloudKit: no iCloud account is signed in on this device");
  }
  auto network = settings.boolean("network", true);
  if (!network) return failure(network.error());
  if (!*network) {
    return CKError(CKErrorCode::networkUnavailable,
                   "The Internet connection appears to be offline.",
                   "CloudKit: the device has no network");
  }
  // Records live in the device's "cloudkit" folder, or in the folder the setting names (relative
  // to the device), which other devices signed in to the same account may name too.
  auto folder = settings.cloudKitDirectory();
  if (!folder) return failure(folder.error());
  std::filesystem::path directory(*folder);
  if (directory.is_relative()) directory = std::filesystem::path(device.directory()) / directory;
  return detail::RecordStore(detail::RecordStore::pathFor(directory.string(), containerIdentifier));
}

// The same, found once a turn: device.json is read by the turn's first operation.
const ErrorOr<detail::RecordStore>& reachStore(const std::string& containerIdentifier) {
  auto& stores = currentTurn->stores;
  auto found = stores.find(containerIdentifier);
  if (found == stores.end()) {
    found = stores.emplace(containerIdentifier, readStore(containerIdentifier)).first;
  }
  return found->second;
}

detail::SharedReads& sharedReads() { return currentTurn->shared; }

// A read of the turn begins: its number in the turn, and whether a test makes it fail.
std::pair<int, bool> beginRead() {
  int read = ++currentTurn->readsBegun;
  auto& s = service();
  std::lock_guard lock(s.mutex);
  bool fails =
      std::find(s.failingReads.begin(), s.failingReads.end(), read) != s.failingReads.end();
  if (fails) sharedReads().end();
  return {read, fails};
}

CKError failedReadForTesting() {
  return CKError(CKErrorCode::internalError, "The cloud database could not run a query",
                 "cloud database: cannot run a query: made to fail by a test");
}

// The read's completion has run.
void endRead(int read) {
  std::function<void(int)> afterRead;
  {
    auto& s = service();
    std::lock_guard lock(s.mutex);
    afterRead = s.afterRead;
  }
  if (afterRead) afterRead(read);
}

// One read of a turn, counted in `count`: `work` gets the container's store, unless a test makes
// the read fail or the store cannot be reached, when `fail` gets the error. Once either has run,
// the read's end is noted.
void runRead(std::atomic<long>& count, const std::string& container,
             const std::function<void(const detail::RecordStore&)>& work,
             const std::function<void(CKError)>& fail) {
  ++count;
  auto [read, fails] = beginRead();
  if (fails) {
    fail(failedReadForTesting());
  } else if (const auto& store = reachStore(container); !store) {
    fail(asCKError(store.error()));
  } else {
    work(*store);
  }
  endRead(read);
}

}  // namespace

// ---- Database ---------------------------------------------------------------------------------

void CKDatabase::fetchRecordWithID(CKRecordID recordID, FetchCompletion completion) {
  post(Work::read, [container = containerIdentifier_, recordID = std::move(recordID),
                    completion = std::move(completion)] {
    runRead(
        service().fetches, container,
        [&](const detail::RecordStore& store) {
          auto found = store.fetch(recordID.recordName(), sharedReads());
          if (!found) return completion(std::nullopt, asCKError(found.error()));
          if (!*found) {
            return completion(std::nullopt, CKError(CKErrorCode::unknownItem, "Record not found",
                                                    "CloudKit: no record named \"" +
                                                        recordID.recordName() + "\""));
          }
          completion(std::move(**found), std::nullopt);
        },
        [&](CKError error) { completion(std::nullopt, std::move(error)); });
  });
}

void CKDatabase::performQuery(CKQuery query, std::optional<CKRecordZoneID> zoneID,
                              QueryCompletion completion) {
  post(Work::read, [container = containerIdentifier_, query = std::move(query),
                    completion = std::move(completion)] {
    runRead(
        service().queries, container,
        [&](const detail::RecordStore& store) {
          auto page = store.query(query, std::nullopt, kMaximumRecordsPerQueryBatch, sharedReads());
          if (!page) return completion(std::nullopt, asCKError(page.error()));
          // Records that cannot be read have no place in a plain list of records.
          completion(std::move(page->records), std::nullopt);
        },
        [&](CKError error) { completion(std::nullopt, std::move(error)); });
  });
}

namespace {

void runModify(const std::string& container, CKModifyRecordsOperation& operation) {
  ++service().modifies;
  auto& completion = operation.completion();
  auto finish = [&](std::optional<std::vector<CKRecord>> saved,
                    std::optional<std::vector<CKRecordID>> deleted, CKErrorPointer error) {
    if (completion) completion(std::move(saved), std::move(deleted), std::move(error));
  };
  size_t items = operation.recordsToSave().size() + operation.recordIDsToDelete().size();
  if (items > kMaximumItemsPerModifyOperation) {
    return finish(
        std::nullopt, std::nullopt,
        CKError(CKErrorCode::limitExceeded, "The request holds " + std::to_string(items) +
                                                " items, more than the maximum of " +
                                                std::to_string(kMaximumItemsPerModifyOperation)));
  }
  const auto& store = reachStore(container);
  if (!store) return finish(std::nullopt, std::nullopt, asCKError(store.error()));
  // One date for the whole operation, taken by the store once it holds the file's write lock. A
  // save is the first work of a turn of its own, so no read of the turn is open beside it.
  auto result = store->modify(operation);
  if (!result) return finish(std::nullopt, std::nullopt, asCKError(result.error()));
  finish(std::move(result->saved), std::move(result->deleted), std::move(result->error));
}

void runQueryPage(const std::string& container, CKQueryOperation& operation) {
  auto finish = [&](std::optional<CKQueryCursor> cursor, CKErrorPointer error) {
    if (operation.completion()) operation.completion()(std::move(cursor), std::move(error));
  };
  runRead(
      service().queries, container,
      [&](const detail::RecordStore& store) {
        size_t limit = operation.resultsLimit() == 0
                           ? kMaximumRecordsPerQueryBatch
                           : std::min(operation.resultsLimit(), kMaximumRecordsPerQueryBatch);
        auto page = store.query(operation.query(), operation.cursor(), limit, sharedReads());
        if (!page) return finish(std::nullopt, asCKError(page.error()));
        for (const auto& record : page->records) {
          if (operation.recordFetched()) operation.recordFetched()(record);
          if (operation.recordMatched()) operation.recordMatched()(record.recordID(), record);
        }
        if (operation.recordMatched()) {
          for (const auto& [id, error] : page->unreadable) operation.recordMatched()(id, error);
        }
        finish(std::move(page->cursor), std::nullopt);
      },
      [&](CKError error) { finish(std::nullopt, std::move(error)); });
}

}  // namespace

void CKDatabase::addOperation(std::shared_ptr<CKDatabaseOperation> operation) {
  Work kind = dynamic_cast<CKModifyRecordsOperation*>(operation.get()) ? Work::save : Work::read;
  post(kind, [container = containerIdentifier_, operation = std::move(operation)] {
    if (auto* modify = dynamic_cast<CKModifyRecordsOperation*>(operation.get())) {
      runModify(container, *modify);
    } else if (auto* query = dynamic_cast<CKQueryOperation*>(operation.get())) {
      runQueryPage(container, *query);
    }
  });
}

// ---- Container ------------------------------------------------------------------------------

CKContainer::CKContainer(std::string identifier)
    : identifier_(std::move(identifier)),
      privateDatabase_(std::make_shared<CKDatabase>(identifier_)) {}

std::shared_ptr<CKContainer> CKContainer::containerWithIdentifier(std::string identifier) {
  return std::make_shared<CKContainer>(std::move(identifier));
}

// ---- Test hooks -----------------------------------------------------------------------------

ScopedServiceHoldForTesting::ScopedServiceHoldForTesting() {
  auto& s = service();
  std::lock_guard lock(s.mutex);
  ++s.holds;
}

ScopedServiceHoldForTesting::~ScopedServiceHoldForTesting() {
  auto& s = service();
  std::lock_guard lock(s.mutex);
  if (--s.holds > 0) return;
  for (auto& work : s.held) s.queue.async(std::move(work));  // each a turn already
  s.held.clear();
}

ScopedReadHooksForTesting::ScopedReadHooksForTesting(std::function<void(int)> afterRead,
                                                     std::vector<int> failing) {
  auto& s = service();
  std::lock_guard lock(s.mutex);
  s.afterRead = std::move(afterRead);
  s.failingReads = std::move(failing);
}

ScopedReadHooksForTesting::~ScopedReadHooksForTesting() {
  auto& s = service();
  std::lock_guard lock(s.mutex);
  s.afterRead = nullptr;
  s.failingReads.clear();
}

ErrorOr<bool> overwriteStoredFieldsForTesting(const std::string& containerIdentifier,
                                              const std::string& recordName,
                                              const std::string& text) {
  auto store = readStore(containerIdentifier);
  if (!store) return store.error();
  return store->overwriteStoredFieldsForTesting(recordName, text);
}

ServiceRequestCountsForTesting ServiceRequestCountsForTesting::current() {
  auto& s = service();
  return {s.fetches.load(), s.queries.load(), s.modifies.load()};
}

void ServiceRequestCountsForTesting::reset() {
  auto& s = service();
  s.fetches = 0;
  s.queries = 0;
  s.modifies = 0;
}

}  // namespace cloudkit
