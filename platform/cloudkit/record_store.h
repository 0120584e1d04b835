// The record store behind a container's database: one SQLite file holding every record (type,
// name, fields as JSON, the service's dates and change tag), indexed by record type and
// modification date. It outlives the process; several processes may use one file at once.
//
// Thread-safe: each file has one connection per process. A save runs in an immediate
// transaction, which takes the file's write lock, so saves of all processes come one after
// another and each is dated after everything already saved. Reads run in a read transaction
// (deferred, in write-ahead-log mode), which takes no lock: it sees the file as the last commit
// before its first read left it, whole, and saves of other processes go on meanwhile. Reads may
// share one such transaction (SharedReads) and then see one state of the file. Connections are
// closed at exit, which leaves only the database files. Errors are CKErrors' codes and
// descriptions in the CloudKit domain.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/cloudkit/cloudkit.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/sqlite/sqlite_database.h"

namespace cloudkit::detail {

// Reads of several calls in one read transaction on one file, which the first read begins and
// end() (or the destructor) commits: they all see the state the first read saw. While it is open
// it holds the file's connection in this process (another call on that file from this thread
// must be given it), but no lock across processes: other processes save meanwhile. On the thread
// that made it.
class SharedReads {
 public:
  SharedReads() = default;
  SharedReads(const SharedReads&) = delete;
  SharedReads& operator=(const SharedReads&) = delete;
  ~SharedReads() { end(); }
  void end();

 private:
  friend class RecordStore;
  dispatch::SequenceChecker sequence_;
  std::string path_;
  std::optional<sqlite::Database::Held> held_;
  std::optional<sqlite::Transaction> transaction_;  // on held_, so it ends first
};

class RecordStore {
 public:
  // The store file of a container in a cloud folder.
  static std::string pathFor(const std::string& cloudDirectory,
                             const std::string& containerIdentifier);

  explicit RecordStore(std::string path) : path_(std::move(path)) {}

  // The SQL that sets up a store file: the records table and its index, and the service's clock
  // (the newest date saved). Benchmarks set the same table beside the store.
  static const char* schema();

  // None when no record has that name. In `shared`.
  foundation::ErrorOr<std::optional<CKRecord>> fetch(const std::string& recordName,
                                                     SharedReads& shared) const;

  struct ModifyResult {
    std::vector<CKRecord> saved;  // as stored, with the service's dates and tags
    std::vector<CKRecordID> deleted;
    std::optional<CKError> error;  // a partial failure
  };
  // Saves and deletes the operation's items in list order, in one transaction. Every save of it
  // is dated once the file's write lock is held: the clock's time, but never earlier than a
  // step after the newest date already in the file, so dates strictly increase per file. A
  // saved record is the operation's record (its fields as sent) with the service's dates and
  // change tag. It commits before it answers. In a transaction of its own, so no shared read of
  // this thread may be open on the file.
  foundation::ErrorOr<ModifyResult> modify(const CKModifyRecordsOperation& operation) const;

  struct Page {
    std::vector<CKRecord> records;
    // Records of the page whose stored fields cannot be read (not a JSON object: a damaged file,
    // an edit by hand), each with its error. They may match any test of a field, so a query
    // lists them wherever its tests of dates let them stand.
    std::vector<std::pair<CKRecordID, CKError>> unreadable;
    std::optional<CKQueryCursor> cursor;  // when more records match
  };
  // Up to `limit` matching records after the cursor's position, in modification order. Fails
  // with invalidArguments for a predicate the service does not take. In `shared`.
  foundation::ErrorOr<Page> query(const CKQuery& query, const std::optional<CKQueryCursor>& after,
                                  size_t limit, SharedReads& shared) const;

  // Replaces the stored fields of the record `recordName` by `text` as it is, as a damaged file
  // or an edit by hand would leave them; false when there is no such record.
  foundation::ErrorOr<bool> overwriteStoredFieldsForTesting(const std::string& recordName,
                                                            const std::string& text) const;

 private:
  template <typename T>
  foundation::ErrorOr<T> read(
      const std::string& what,
      const std::function<foundation::ErrorOr<T>(sqlite::Database::Held&)>& work,
      SharedReads& shared) const;

  std::string path_;
};

}  // namespace cloudkit::detail
