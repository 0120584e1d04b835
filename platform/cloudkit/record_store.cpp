#include "platform/cloudkit/record_store.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/foundation/json_text.h"
#include "platform/foundation/uuid.h"
#include "platform/sqlite/sqlite_database.h"

namespace cloudkit::detail {
namespace {

using foundation::Date;
using foundation::Error;
using foundation::ErrorOr;
using Json = nlohmann::json;
using sqlite::Statement;

constexpr const char* kSchema = R"(
  CREATE TABLE IF NOT EXISTS records(
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    recordName TEXT NOT NULL UNIQUE,
    recordType TEXT NOT NULL,
    fields TEXT NOT NULL,
    creationDate REAL NOT NULL,
    modificationDate REAL NOT NULL,
    changeTag TEXT NOT NULL);
  CREATE INDEX IF NOT EXISTS records_by_type_and_date ON records(recordType, modificationDate);
)";

// The service's limit on record names.
constexpr size_t kMaximumRecordNameLength = 255;

const sqlite::StoreKind kStoreKind{CKErrorDomain, CKErrorCode::internalError, "cloud database",
                                   kSchema};

Error storeError(sqlite3* db, const std::string& what) { return kStoreKind.error(db, what); }

Error invalidArguments(const std::string& description) {
  return Error(CKErrorDomain, CKErrorCode::invalidArguments, description);
}

// One connection per store file and process; a call holds its lock for its whole work. Each is
// closed when the process exits, which folds the write-ahead log into the database file.
sqlite::Database& databaseFor(const std::string& path) {
  // Never destroyed: calls may come while the process exits.
  static auto* mutex = new std::mutex;
  static auto* databases = new std::map<std::string, std::unique_ptr<sqlite::Database>>;
  std::lock_guard lock(*mutex);
  auto& slot = (*databases)[path];
  if (!slot) slot = std::make_unique<sqlite::Database>(kStoreKind);
  return *slot;
}

template <typename T>
ErrorOr<T> withDatabase(const std::string& path, const std::function<ErrorOr<T>(sqlite3*)>& work) {
  return databaseFor(path).withDatabase<T>(path, work);
}

ErrorOr<void> execute(sqlite3* db, const char* sql, const std::string& what) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return storeError(db, what);
  return {};
}

// Fields are kept as one JSON object: strings as strings, dates as numbers of seconds since the
// reference date, so a query can tell the two kinds apart.
std::string fieldsText(const CKRecord& record) {
  Json object = Json::object();
  for (const auto& [key, value] : record.fields()) {
    if (const auto* text = std::get_if<std::string>(&value)) {
      object[key] = *text;
    } else {
      object[key] = std::get<Date>(value).timeIntervalSinceReferenceDate();
    }
  }
  // Texts that are not UTF-8 are replaced rather than refused: the coder never hands us any.
  return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void readFields(CKRecord& record, const std::string& text) {
  Json object = foundation::parseJSONText<Json>(text);
  if (!object.is_object()) return;
  for (auto& [key, value] : object.items()) {
    if (value.is_string()) {
      record.setObject(value.get<std::string>(), key);
    } else if (value.is_number()) {
      record.setObject(Date::fromTimeIntervalSinceReferenceDate(value.get<double>()), key);
    }
  }
}

constexpr const char* kRecordColumns =
    "seq, recordName, recordType, fields, creationDate, modificationDate, changeTag";

CKRecord recordFrom(const Statement& s) {
  CKRecord record(s.text(2), CKRecordID(s.text(1)));
  readFields(record, s.text(3));
  record.setServerStateForService(Date::fromTimeIntervalSinceReferenceDate(s.number(4)),
                                  Date::fromTimeIntervalSinceReferenceDate(s.number(5)), s.text(6));
  return record;
}

bool isFieldName(const std::string& key) {
  if (key.empty() || !std::isalpha(static_cast<unsigned char>(key[0]))) return false;
  for (char c : key) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// A predicate as SQL over the records table, every value a bound parameter.
struct CompiledPredicate {
  std::string sql;
  std::vector<std::variant<std::string, double>> parameters;
};

const char* sqlOperator(NSPredicate::Operator op) {
  switch (op) {
    case NSPredicate::Operator::equalTo:
      return "=";
    case NSPredicate::Operator::notEqualTo:
      return "!=";
    case NSPredicate::Operator::lessThan:
      return "<";
    case NSPredicate::Operator::lessThanOrEqualTo:
      return "<=";
    case NSPredicate::Operator::greaterThan:
      return ">";
    case NSPredicate::Operator::greaterThanOrEqualTo:
      return ">=";
  }
  return "=";
}

ErrorOr<void> compile(const NSPredicate::Node& node, CompiledPredicate& out) {
  using Kind = NSPredicate::Node::Kind;
  switch (node.kind) {
    case Kind::disjunction:
      return invalidArguments("Unexpected expression: OR is not supported in a query predicate");
    case Kind::negation:
      return invalidArguments("Unexpected expression: NOT is not supported in a query predicate");
    case Kind::conjunction: {
      out.sql += '(';
      for (size_t i = 0; i < node.children.size(); ++i) {
        if (i) out.sql += " AND ";
        TRY(compile(node.children[i], out));
      }
      out.sql += ')';
      return {};
    }
    case Kind::comparison:
      break;
  }
  if (std::holds_alternative<std::nullptr_t>(node.value)) {
    return invalidArguments("Unexpected expression: comparison of " + node.key +
                            " with nil is not supported in a query predicate");
  }
  const char* op = sqlOperator(node.op);
  if (node.key == "modificationDate" || node.key == "creationDate") {
    const auto* date = std::get_if<Date>(&node.value);
    if (!date) return invalidArguments("Field " + node.key + " can only be compared with a date");
    out.sql += "(" + node.key + " " + op + " ?)";
    out.parameters.emplace_back(date->timeIntervalSinceReferenceDate());
    return {};
  }
  if (!isFieldName(node.key)) return invalidArguments("Invalid field name " + node.key);
  std::string path = "$." + node.key;
  if (const auto* text = std::get_if<std::string>(&node.value)) {
    out.sql +=
        "(json_type(fields, ?) = 'text' AND json_extract(fields, ?) " + std::string(op) + " ?)";
    out.parameters.emplace_back(path);
    out.parameters.emplace_back(path);
    out.parameters.emplace_back(*text);
  } else {
    out.sql += "(json_type(fields, ?) IN ('integer', 'real') AND json_extract(fields, ?) " +
               std::string(op) + " ?)";
    out.parameters.emplace_back(path);
    out.parameters.emplace_back(path);
    out.parameters.emplace_back(std::get<Date>(node.value).timeIntervalSinceReferenceDate());
  }
  return {};
}

Error itemError(CKErrorCode code, const std::string& description) {
  return Error(CKErrorDomain, code, description);
}

}  // namespace

std::string RecordStore::pathFor(const std::string& cloudDirectory,
                                 const std::string& containerIdentifier) {
  // The identifier names a file: keep the characters that are safe in one.
  std::string name;
  for (char c : containerIdentifier) {
    name += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') ? c : '_';
  }
  if (name.empty() || name[0] == '.') name = "_" + name;
  return (std::filesystem::path(cloudDirectory) / (name + ".sqlite")).string();
}

ErrorOr<std::optional<CKRecord>> RecordStore::fetch(const std::string& recordName) const {
  return withDatabase<std::optional<CKRecord>>(
      path_, [&](sqlite3* db) -> ErrorOr<std::optional<CKRecord>> {
        Statement one(
            db, std::string("SELECT ") + kRecordColumns + " FROM records WHERE recordName = ?");
        one.bind(1, recordName);
        int rc = one.step();
        if (rc == SQLITE_ROW) return std::optional<CKRecord>(recordFrom(one));
        if (rc != SQLITE_DONE) return storeError(db, "read a record");
        return std::optional<CKRecord>();
      });
}

ErrorOr<RecordStore::ModifyResult> RecordStore::modify(const CKModifyRecordsOperation& operation,
                                                       Date now) const {
  using Policy = CKModifyRecordsOperation::CKRecordSavePolicy;
  return withDatabase<ModifyResult>(path_, [&](sqlite3* db) -> ErrorOr<ModifyResult> {
    TRY(execute(db, "BEGIN IMMEDIATE", "start saving records"));
    auto work = [&]() -> ErrorOr<ModifyResult> {
      // Writes the record's fields onto the record of its name (replacing them all, or only
      // the given keys), creating it when there is none; the creation date stays the first save's.
      const char* upsert =
          operation.savePolicy() == Policy::changedKeys
              ? "INSERT INTO records(recordName, recordType, fields, creationDate, "
                "modificationDate, changeTag) VALUES(?1, ?2, ?3, ?4, ?4, ?5) "
                "ON CONFLICT(recordName) DO UPDATE SET recordType = excluded.recordType, "
                "fields = json_patch(records.fields, excluded.fields), "
                "modificationDate = excluded.modificationDate, changeTag = excluded.changeTag "
                "RETURNING fields, creationDate"
              : "INSERT INTO records(recordName, recordType, fields, creationDate, "
                "modificationDate, changeTag) VALUES(?1, ?2, ?3, ?4, ?4, ?5) "
                "ON CONFLICT(recordName) DO UPDATE SET recordType = excluded.recordType, "
                "fields = excluded.fields, modificationDate = excluded.modificationDate, "
                "changeTag = excluded.changeTag RETURNING fields, creationDate";
      Statement save(db, upsert);
      Statement tagOf(db, "SELECT changeTag FROM records WHERE recordName = ?");
      Statement drop(db, "DELETE FROM records WHERE recordName = ?");
      ModifyResult result;
      std::map<std::string, Error> failures;
      for (const CKRecord& record : operation.recordsToSave()) {
        const std::string& name = record.recordID().recordName();
        if (name.empty() || name.size() > kMaximumRecordNameLength) {
          failures.emplace(name, itemError(CKErrorCode::invalidArguments,
                                           "A record name must hold 1 to 255 characters"));
          continue;
        }
        if (operation.savePolicy() == Policy::ifServerRecordUnchanged) {
          tagOf.reset();
          tagOf.bind(1, name);
          int rc = tagOf.step();
          if (rc == SQLITE_ROW && record.recordChangeTag() != tagOf.text(0)) {
            failures.emplace(name, itemError(CKErrorCode::serverRecordChanged,
                                             "The record was changed on the server since it "
                                             "was fetched"));
            continue;
          }
          if (rc != SQLITE_ROW && rc != SQLITE_DONE) return storeError(db, "read a record");
          tagOf.reset();
        }
        std::string changeTag = foundation::UUID().uuidString().substr(0, 8);
        save.reset();
        save.bind(1, name)
            .bind(2, record.recordType())
            .bind(3, fieldsText(record))
            .bind(4, now.timeIntervalSinceReferenceDate())
            .bind(5, changeTag);
        if (save.step() != SQLITE_ROW) return storeError(db, "save a record");
        CKRecord stored(record.recordType(), record.recordID());
        readFields(stored, save.text(0));
        stored.setServerStateForService(Date::fromTimeIntervalSinceReferenceDate(save.number(1)),
                                        now, changeTag);
        save.reset();  // A statement left running would hold up the commit.
        result.saved.push_back(std::move(stored));
      }
      for (const CKRecordID& id : operation.recordIDsToDelete()) {
        drop.reset();
        drop.bind(1, id.recordName());
        if (drop.step() != SQLITE_DONE) return storeError(db, "delete a record");
        result.deleted.push_back(id);
      }
      if (!failures.empty()) {
        CKError error(CKErrorCode::partialFailure, "Failed to modify some records");
        for (auto& [name, failure] : failures) error.setPartialError(name, failure);
        if (operation.atomic()) {
          // Nothing of an atomic operation is kept; the items that did not fail say why.
          for (const auto& saved : result.saved) {
            if (!failures.count(saved.recordID().recordName())) {
              error.setPartialError(saved.recordID().recordName(),
                                    itemError(CKErrorCode::batchRequestFailed,
                                              "The record was not saved because another item "
                                              "of the atomic operation failed"));
            }
          }
          result.saved.clear();
          result.deleted.clear();
        }
        result.error = std::move(error);
      }
      return result;
    }();
    bool keep = work && !(work->error && operation.atomic());
    if (!keep) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      return work;
    }
    TRY(execute(db, "COMMIT", "save records"));
    return work;
  });
}

ErrorOr<RecordStore::Page> RecordStore::query(const CKQuery& query,
                                              const std::optional<CKQueryCursor>& after,
                                              size_t limit) const {
  CompiledPredicate predicate;
  TRY(compile(query.predicate().root(), predicate));
  return withDatabase<Page>(path_, [&](sqlite3* db) -> ErrorOr<Page> {
    // Pages follow the index: by modification date, then by the order records were created.
    std::string sql = std::string("SELECT ") + kRecordColumns +
                      " FROM records WHERE recordType = ? AND " + predicate.sql;
    if (after) sql += " AND (modificationDate, seq) > (?, ?)";
    sql += " ORDER BY modificationDate, seq LIMIT ?";
    Statement select(db, sql);
    int index = 1;
    select.bind(index++, query.recordType());
    for (const auto& parameter : predicate.parameters) {
      if (const auto* text = std::get_if<std::string>(&parameter)) {
        select.bind(index++, *text);
      } else {
        select.bind(index++, std::get<double>(parameter));
      }
    }
    if (after) {
      select.bind(index++, after->afterModificationDate());
      select.bind(index++, after->afterSequence());
    }
    select.bind(index++, static_cast<long long>(limit) + 1);  // one more: is there a next page?
    Page page;
    double lastDate = 0;
    long long lastSequence = 0;
    int rc;
    while ((rc = select.step()) == SQLITE_ROW) {
      if (page.records.size() == limit) {
        page.cursor.emplace(query, lastDate, lastSequence);
        break;
      }
      page.records.push_back(recordFrom(select));
      lastSequence = select.integer(0);
      lastDate = select.number(5);
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return storeError(db, "run a query");
    return page;
  });
}

}  // namespace cloudkit::detail
