// CloudKit: the app's cloud database. A container, found by its identifier, offers a private
// database of records (a type, a name, string and date fields, and the service's creation and
// modification dates), which the app fetches by name, queries by predicate and saves or deletes
// in modify operations. The records live in one SQLite file per container (record_store.h);
// the device's "iCloudAccount" and "network" settings decide whether the service answers.
//
// What the service promises across every process that uses one database: a save is dated once
// it holds the database's write lock, strictly later than every date already in it, whatever the
// device's clock says; a read sees the database as one save left it, whole, and never waits for
// a save. So a record saved after a read began carries a modification date later than every
// date that read saw: a date the database gave, never a device's clock, is where a later read
// goes on from.
//
// Every operation runs later on the service's own queue and calls its completion there: never
// on the main queue and never inside the call that started it. A fetch or query started from a
// completion runs next, before work that was waiting: a chain of reads (a fetch, then queries and
// their pages) is one turn of the service, sees one state of the database and reads the device's
// settings once. A save always waits its turn. Containers and databases are thread-safe handles;
// records and queries are plain values.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/cloudkit/predicate.h"
#include "platform/foundation/date.h"
#include "platform/foundation/error_or.h"

namespace cloudkit {

inline constexpr const char* CKErrorDomain = "CKErrorDomain";

// The service's error codes (those this layer reports).
enum class CKErrorCode {
  internalError = 1,
  partialFailure = 2,
  networkUnavailable = 3,
  notAuthenticated = 9,
  unknownItem = 11,
  invalidArguments = 12,
  serverRecordChanged = 14,
  batchRequestFailed = 22,
  limitExceeded = 27,
};

// An error of the service. A partial failure carries the error of each record that failed (or
// was not saved because the operation was atomic), by record name.
class CKError : public foundation::Error {
 public:
  CKError(CKErrorCode code, std::string localizedDescription, std::string debugDescription = {});
  CKErrorCode errorCode() const { return static_cast<CKErrorCode>(code()); }
  const std::map<std::string, foundation::Error>& partialErrorsByItemID() const {
    return partialErrors_;
  }
  void setPartialError(const std::string& recordName, foundation::Error error);

 private:
  std::map<std::string, foundation::Error> partialErrors_;
};

// The most items (records to save and record ids to delete) one modify operation may hold.
inline constexpr size_t kMaximumItemsPerModifyOperation = 400;
// The most records one query answers at once: performQuery's whole answer, a query
// operation's page.
inline constexpr size_t kMaximumRecordsPerQueryBatch = 100;

// A record's identity: its name, in the database's default zone (the only zone of this layer).
class CKRecordID {
 public:
  explicit CKRecordID(std::string recordName) : recordName_(std::move(recordName)) {}
  static CKRecordID initWithRecordName(std::string recordName) {
    return CKRecordID(std::move(recordName));
  }
  const std::string& recordName() const { return recordName_; }
  bool operator==(const CKRecordID&) const = default;

 private:
  std::string recordName_;
};

// The zone a query looks in: only the default zone exists.
struct CKRecordZoneID {
  static CKRecordZoneID defaultZone() { return {}; }
};

// What a record field holds.
using CKRecordValue = std::variant<std::string, foundation::Date>;

// A record: type, id and fields. The service sets the creation and modification dates and the
// change tag when it saves a record; a record made here has none of them.
class CKRecord {
 public:
  CKRecord(std::string recordType, CKRecordID recordID)
      : recordType_(std::move(recordType)), recordID_(std::move(recordID)) {}

  const std::string& recordType() const { return recordType_; }
  const CKRecordID& recordID() const { return recordID_; }

  // The field under `key`, or nullptr.
  const CKRecordValue* objectForKey(std::string_view key) const;
  void setObject(CKRecordValue value, std::string key) {
    fields_[std::move(key)] = std::move(value);
  }
  const std::map<std::string, CKRecordValue, std::less<>>& fields() const { return fields_; }

  const std::optional<foundation::Date>& creationDate() const { return creationDate_; }
  const std::optional<foundation::Date>& modificationDate() const { return modificationDate_; }
  const std::optional<std::string>& recordChangeTag() const { return recordChangeTag_; }

  // What the service sets when it stores the record.
  void setServerStateForService(foundation::Date created, foundation::Date modified,
                                std::string changeTag);

 private:
  std::string recordType_;
  CKRecordID recordID_;
  std::map<std::string, CKRecordValue, std::less<>> fields_;
  std::optional<foundation::Date> creationDate_;
  std::optional<foundation::Date> modificationDate_;
  std::optional<std::string> recordChangeTag_;
};

// A query: the records of one type that match a predicate.
class CKQuery {
 public:
  CKQuery(std::string recordType, NSPredicate predicate)
      : recordType_(std::move(recordType)), predicate_(std::move(predicate)) {}
  const std::string& recordType() const { return recordType_; }
  const NSPredicate& predicate() const { return predicate_; }

 private:
  std::string recordType_;
  NSPredicate predicate_;
};

// Where a query operation goes on: the query and the last record its previous page answered.
class CKQueryCursor {
 public:
  CKQueryCursor(CKQuery query, double afterModificationDate, long long afterSequence)
      : query_(std::move(query)),
        afterModificationDate_(afterModificationDate),
        afterSequence_(afterSequence) {}
  const CKQuery& query() const { return query_; }
  double afterModificationDate() const { return afterModificationDate_; }
  long long afterSequence() const { return afterSequence_; }

 private:
  CKQuery query_;
  double afterModificationDate_;
  long long afterSequence_;
};

using CKErrorPointer = std::optional<CKError>;

// An operation handed to a database with addOperation(). It belongs to the database until its
// completion has run.
class CKDatabaseOperation {
 public:
  virtual ~CKDatabaseOperation() = default;
};

// Saves and deletes records. Save policies: ifServerRecordUnchanged saves a record only when its
// change tag is the server record's (a record of a name that does not exist yet is created);
// changedKeys writes the record's fields onto the server record of the same name, whether or
// not it exists; allKeys replaces the server record with this one. An atomic operation that
// fails saves nothing.
class CKModifyRecordsOperation : public CKDatabaseOperation {
 public:
  enum class CKRecordSavePolicy { ifServerRecordUnchanged = 0, changedKeys = 1, allKeys = 2 };
  using ModifyRecordsCompletionBlock = std::function<void(
      std::optional<std::vector<CKRecord>> savedRecords,
      std::optional<std::vector<CKRecordID>> deletedRecordIDs, CKErrorPointer error)>;

  CKModifyRecordsOperation(std::vector<CKRecord> recordsToSave,
                           std::vector<CKRecordID> recordIDsToDelete)
      : recordsToSave_(std::move(recordsToSave)),
        recordIDsToDelete_(std::move(recordIDsToDelete)) {}

  void setSavePolicy(CKRecordSavePolicy policy) { savePolicy_ = policy; }
  void setAtomic(bool atomic) { atomic_ = atomic; }
  void setModifyRecordsCompletionBlock(ModifyRecordsCompletionBlock block) {
    completion_ = std::move(block);
  }

  const std::vector<CKRecord>& recordsToSave() const { return recordsToSave_; }
  const std::vector<CKRecordID>& recordIDsToDelete() const { return recordIDsToDelete_; }
  CKRecordSavePolicy savePolicy() const { return savePolicy_; }
  bool atomic() const { return atomic_; }
  ModifyRecordsCompletionBlock& completion() { return completion_; }

 private:
  std::vector<CKRecord> recordsToSave_;
  std::vector<CKRecordID> recordIDsToDelete_;
  CKRecordSavePolicy savePolicy_ = CKRecordSavePolicy::ifServerRecordUnchanged;
  bool atomic_ = true;
  ModifyRecordsCompletionBlock completion_;
};

// Runs a query in pages: each matching record of the page goes to the record-fetched block, and
// to the record-matched block with the record or, for a record the service cannot read (its
// stored fields damaged), the record's error; then the completion gets a cursor when more
// records match (an operation made from it answers the next page) or none after the last page.
class CKQueryOperation : public CKDatabaseOperation {
 public:
  using RecordFetchedBlock = std::function<void(const CKRecord& record)>;
  using RecordMatchedBlock = std::function<void(const CKRecordID& recordID,
                                                const foundation::ErrorOr<CKRecord, CKError>&)>;
  using QueryCompletionBlock =
      std::function<void(std::optional<CKQueryCursor> cursor, CKErrorPointer error)>;

  explicit CKQueryOperation(CKQuery query) : query_(std::move(query)) {}
  explicit CKQueryOperation(CKQueryCursor cursor)
      : query_(cursor.query()), cursor_(std::move(cursor)) {}

  // The most records of one page (at most, and by default, kMaximumRecordsPerQueryBatch).
  void setResultsLimit(size_t limit) { resultsLimit_ = limit; }
  void setRecordFetchedBlock(RecordFetchedBlock block) { recordFetched_ = std::move(block); }
  void setRecordMatchedBlock(RecordMatchedBlock block) { recordMatched_ = std::move(block); }
  void setQueryCompletionBlock(QueryCompletionBlock block) { completion_ = std::move(block); }

  const CKQuery& query() const { return query_; }
  const std::optional<CKQueryCursor>& cursor() const { return cursor_; }
  size_t resultsLimit() const { return resultsLimit_; }
  RecordFetchedBlock& recordFetched() { return recordFetched_; }
  RecordMatchedBlock& recordMatched() { return recordMatched_; }
  QueryCompletionBlock& completion() { return completion_; }

 private:
  CKQuery query_;
  std::optional<CKQueryCursor> cursor_;
  size_t resultsLimit_ = kMaximumRecordsPerQueryBatch;
  RecordFetchedBlock recordFetched_;
  RecordMatchedBlock recordMatched_;
  QueryCompletionBlock completion_;
};

// A database of a container. Its operations work on the container's file in the current
// device's cloud folder.
class CKDatabase {
 public:
  explicit CKDatabase(std::string containerIdentifier)
      : containerIdentifier_(std::move(containerIdentifier)) {}

  using FetchCompletion = std::function<void(std::optional<CKRecord> record, CKErrorPointer error)>;
  using QueryCompletion =
      std::function<void(std::optional<std::vector<CKRecord>> results, CKErrorPointer error)>;

  // Fails with unknownItem when no record has that name.
  void fetchRecordWithID(CKRecordID recordID, FetchCompletion completion);
  // The first kMaximumRecordsPerQueryBatch matching records, without a cursor.
  void performQuery(CKQuery query, std::optional<CKRecordZoneID> zoneID,
                    QueryCompletion completion);
  void addOperation(std::shared_ptr<CKDatabaseOperation> operation);

  const std::string& containerIdentifier() const { return containerIdentifier_; }

 private:
  std::string containerIdentifier_;
};

class CKContainer {
 public:
  static std::shared_ptr<CKContainer> containerWithIdentifier(std::string identifier);
  const std::string& containerIdentifier() const { return identifier_; }
  std::shared_ptr<CKDatabase> privateCloudDatabase() const { return privateDatabase_; }

  explicit CKContainer(std::string identifier);

 private:
  std::string identifier_;
  std::shared_ptr<CKDatabase> privateDatabase_;
};

// While one lives, the service starts no operation; what was added meanwhile starts, in order,
// once it is gone. Lets a test place other work between an operation's start and its run.
class ScopedServiceHoldForTesting {
 public:
  ScopedServiceHoldForTesting();
  ~ScopedServiceHoldForTesting();
  ScopedServiceHoldForTesting(const ScopedServiceHoldForTesting&) = delete;
  ScopedServiceHoldForTesting& operator=(const ScopedServiceHoldForTesting&) = delete;
};

// While one lives, `afterRead(n)` runs on the service's queue after the n-th read of every turn
// (a fetch, a query or a query page, counted from 1 in the turn), once its completion has run and
// while the turn's read state is open; and each read whose number is in `failing` fails instead,
// as a broken store would (internalError), ending that read state. Lets a test place another
// process's saves between two reads of one turn, and make a chosen read fail.
class ScopedReadHooksForTesting {
 public:
  explicit ScopedReadHooksForTesting(std::function<void(int read)> afterRead,
                                     std::vector<int> failing = {});
  ~ScopedReadHooksForTesting();
  ScopedReadHooksForTesting(const ScopedReadHooksForTesting&) = delete;
  ScopedReadHooksForTesting& operator=(const ScopedReadHooksForTesting&) = delete;
};

// Replaces the stored fields of a record of the current device's database by `text` as it is,
// as a damaged file or an edit by hand would; false when there is no such record.
foundation::ErrorOr<bool> overwriteStoredFieldsForTesting(const std::string& containerIdentifier,
                                                          const std::string& recordName,
                                                          const std::string& text);

// What the service has been asked since the counts were last reset, all containers together.
struct ServiceRequestCountsForTesting {
  long fetches = 0;
  long queries = 0;  // performQuery calls and query operation pages
  long modifies = 0;
  static ServiceRequestCountsForTesting current();
  static void reset();
};

}  // namespace cloudkit
