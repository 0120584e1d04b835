#include "platform/cloudkit/record_store.h"

#include <charconv>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/foundation/clock.h"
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
  CREATE TABLE IF NOT EXISTS service_clock(
    id INTEGER PRIMARY KEY CHECK(id = 1),
    newest REAL NOT NULL);
  INSERT OR IGNORE INTO service_clock(id, newest)
    SELECT 1, coalesce(max(modificationDate), 0) FROM records;
)";

// The least step between two saves' dates: well above the rounding of a date between seconds
// since 1970 and since the reference date, so a later save still compares later after either.
constexpr double kDateStep = 1e-6;

// The service's limit on record names.
constexpr size_t kMaximumRecordNameLength = 255;

// Never destroyed, like the connection holders: a call that comes while the process exits still
// finds the store's name and error.
const sqlite::StoreKind& kStoreKind =
    *new sqlite::StoreKind{CKErrorDomain, CKErrorCode::internalError, "cloud database", kSchema};

Error invalidArguments(const std::string& description) {
  return Error(CKErrorDomain, CKErrorCode::invalidArguments, description);
}

// One connection per store file and process; a call holds it for its whole work, and a turn's
// shared reads for the whole turn. Each is closed when the process exits, which folds the
// write-ahead log into the database file.
sqlite::Database& databaseFor(const std::string& path) {
  return sqlite::sharedDatabase(kStoreKind, path);
}

using Held = sqlite::Database::Held;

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

// The length of the well-formed UTF-8 sequence that begins `text` with a byte of 0x80 or more,
// or 0 (a stray byte, an overlong form, a surrogate, past U+10FFFF, cut short).
size_t utf8SequenceLength(std::string_view text) {
  auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; };
  unsigned char lead = byte(0);
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  // The range of the second byte, which rules out overlong forms, surrogates and too-large code
  // points; the bytes after it are any continuation byte.
  unsigned char low = 0x80, high = 0xBF;
  if (lead < 0xC2 || lead > 0xF4) return 0;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// The stored fields as this layer writes them: one flat object of strings (UTF-8, with the
// escapes the writer uses: the short ones, and \u00XX for other control characters) and numbers.
// Reads them into `fields` without the JSON library's lexer, which costs far more per byte; false
// for any other text, which the full reader takes.
bool readFlatFields(std::string_view text,
                    std::vector<std::pair<std::string, CKRecordValue>>& fields) {
  size_t at = 0;
  auto space = [&] {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t')) {
      ++at;
    }
  };
  auto string = [&](std::string& out) {
    if (at >= text.size() || text[at] != '"') return false;
    ++at;
    size_t start = at;
    while (at < text.size()) {
      unsigned char c = static_cast<unsigned char>(text[at]);
      if (c == '"') {
        out.append(text.data() + start, at - start);
        ++at;
        return true;
      }
      if (c < 0x20) return false;  // not JSON
      if (c >= 0x80) {
        size_t length = utf8SequenceLength(text.substr(at));
        if (length == 0) return false;  // not UTF-8: left to the full reader
        at += length;
        continue;
      }
      if (c != '\\') {
        ++at;
        continue;
      }
      out.append(text.data() + start, at - start);
      if (++at >= text.size()) return false;
      switch (text[at]) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          // The writer's \u00XX for a character below 0x80; other \u escapes are left to the
          // full reader.
          auto hex = [](char h) -> int {
            if (h >= '0' && h <= '9') return h - '0';
            if (h >= 'a' && h <= 'f') return h - 'a' + 10;
            if (h >= 'A' && h <= 'F') return h - 'A' + 10;
            return -1;
          };
          if (at + 4 >= text.size() || text[at + 1] != '0' || text[at + 2] != '0') return false;
          int high = hex(text[at + 3]), low = hex(text[at + 4]);
          if (high < 0 || high > 7 || low < 0) return false;
          out += static_cast<char>(high * 16 + low);
          at += 4;
          break;
        }
        default:
          return false;
      }
      start = ++at;
    }
    return false;
  };
  auto digits = [&] {
    size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at > start;
  };
  auto number = [&](double& out) {
    size_t start = at;
    if (at < text.size() && text[at] == '-') ++at;
    if (at < text.size() && text[at] == '0') {
      ++at;
    } else if (!digits()) {
      return false;
    }
    if (at < text.size() && text[at] == '.') {
      ++at;
      if (!digits()) return false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
      ++at;
      if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
      if (!digits()) return false;
    }
    auto [end, error] = std::from_chars(text.data() + start, text.data() + at, out);
    return error == std::errc() && end == text.data() + at;
  };
  space();
  if (at >= text.size() || text[at] != '{') return false;
  ++at;
  space();
  if (at < text.size() && text[at] == '}') {
    ++at;
  } else {
    for (;;) {
      std::string key;
      space();
      if (!string(key)) return false;
      space();
      if (at >= text.size() || text[at] != ':') return false;
      ++at;
      space();
      if (at < text.size() && text[at] == '"') {
        std::string value;
        if (!string(value)) return false;
        fields.emplace_back(std::move(key), std::move(value));
      } else {
        double value = 0;
        if (!number(value)) return false;
        fields.emplace_back(std::move(key), Date::fromTimeIntervalSinceReferenceDate(value));
      }
      space();
      if (at < text.size() && text[at] == ',') {
        ++at;
        continue;
      }
      if (at < text.size() && text[at] == '}') {
        ++at;
        break;
      }
      return false;
    }
  }
  space();
  return at == text.size();
}

// False, setting nothing, for a text that is not a JSON object (a raw NUL byte included).
bool readFields(CKRecord& record, std::string_view text) {
  std::vector<std::pair<std::string, CKRecordValue>> fields;
  if (readFlatFields(text, fields)) {
    for (auto& [key, value] : fields) record.setObject(std::move(value), std::move(key));
    return true;
  }
  // Any other text: the object's strings and numbers.
  Json object = foundation::parseJSONText<Json>(text);
  if (!object.is_object()) return false;
  for (auto& [key, value] : object.items()) {
    if (value.is_string()) {
      record.setObject(value.get<std::string>(), key);
    } else if (value.is_number()) {
      record.setObject(Date::fromTimeIntervalSinceReferenceDate(value.get<double>()), key);
    }
  }
  return true;
}

constexpr const char* kRecordColumns =
    "seq, recordName, recordType, fields, creationDate, modificationDate, changeTag";

// The record of a row of kRecordColumns; `readable` tells whether its fields could be read (a
// record whose fields cannot be read comes without fields).
CKRecord recordFrom(const Statement& s, bool* readable = nullptr) {
  CKRecord record(s.text(2), CKRecordID(s.text(1)));
  bool read = readFields(record, s.text(3));
  if (readable) *readable = read;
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

// A predicate as SQL over the records table, every value a bound parameter. The predicates the
// service takes are conjunctions of comparisons: each is one term, a test of a service date (a
// column) or of a field (inside the stored JSON).
using Parameter = std::variant<std::string, double>;
struct Term {
  std::string sql;
  std::vector<Parameter> parameters;
  bool onFields = false;
  bool boundsDateFromBelow = false;  // modificationDate > or >= a date
};

struct CompiledPredicate {
  std::string sql;  // after "WHERE "
  std::vector<Parameter> parameters;
};

// Whether a record's stored fields are a JSON object. The JSON functions fail the whole
// statement on text that is not JSON, so every test of a field is guarded by this, through CASE,
// which alone promises not to evaluate what it does not take.
constexpr const char* kFieldsReadable =
    "CASE WHEN json_valid(fields) THEN json_type(fields) = 'object' ELSE 0 END";

// The terms as one condition on records of the query's type. A record whose fields cannot be
// read passes every test of a field: the store cannot tell, and the reader of the page hears of
// it. After a cursor the terms that bound the modification date from below are left out: every
// record after the cursor passes them (the cursor's record did), and the page's own bound is
// then the only one, so SQLite ranges the index from the cursor rather than from the query's
// bound.
CompiledPredicate assemble(const std::vector<Term>& terms, bool afterCursor) {
  CompiledPredicate out;
  out.sql = "recordType = ?";
  std::string fields;
  std::vector<Parameter> fieldParameters;
  for (const Term& term : terms) {
    if (term.onFields) {
      if (!fields.empty()) fields += " AND ";
      fields += term.sql;
      fieldParameters.insert(fieldParameters.end(), term.parameters.begin(), term.parameters.end());
      continue;
    }
    if (afterCursor && term.boundsDateFromBelow) continue;
    out.sql += " AND " + term.sql;
    out.parameters.insert(out.parameters.end(), term.parameters.begin(), term.parameters.end());
  }
  if (!fields.empty()) {
    out.sql +=
        std::string(" AND (CASE WHEN ") + kFieldsReadable + " THEN (" + fields + ") ELSE 1 END)";
    out.parameters.insert(out.parameters.end(), fieldParameters.begin(), fieldParameters.end());
  }
  return out;
}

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

ErrorOr<void> compile(const NSPredicate::Node& node, std::vector<Term>& out) {
  using Kind = NSPredicate::Node::Kind;
  switch (node.kind) {
    case Kind::disjunction:
      return invalidArguments("Unexpected expression: OR is not supported in a query predicate");
    case Kind::negation:
      return invalidArguments("Unexpected expression: NOT is not supported in a query predicate");
    case Kind::conjunction:
      for (const auto& child : node.children) TRY(compile(child, out));
      return {};
    case Kind::comparison:
      break;
  }
  if (std::holds_alternative<std::nullptr_t>(node.value)) {
    return invalidArguments("Unexpected expression: comparison of " + node.key +
                            " with nil is not supported in a query predicate");
  }
  const char* op = sqlOperator(node.op);
  Term term;
  if (node.key == "modificationDate" || node.key == "creationDate") {
    const auto* date = std::get_if<Date>(&node.value);
    if (!date) return invalidArguments("Field " + node.key + " can only be compared with a date");
    term.sql = "(" + node.key + " " + op + " ?)";
    term.parameters.emplace_back(date->timeIntervalSinceReferenceDate());
    term.boundsDateFromBelow =
        node.key == "modificationDate" && (node.op == NSPredicate::Operator::greaterThan ||
                                           node.op == NSPredicate::Operator::greaterThanOrEqualTo);
    out.push_back(std::move(term));
    return {};
  }
  if (!isFieldName(node.key)) return invalidArguments("Invalid field name " + node.key);
  std::string path = "$." + node.key;
  term.onFields = true;
  if (const auto* text = std::get_if<std::string>(&node.value)) {
    term.sql =
        "(json_type(fields, ?) = 'text' AND json_extract(fields, ?) " + std::string(op) + " ?)";
    term.parameters = {path, path, *text};
  } else {
    term.sql = "(json_type(fields, ?) IN ('integer', 'real') AND json_extract(fields, ?) " +
               std::string(op) + " ?)";
    term.parameters = {path, path, std::get<Date>(node.value).timeIntervalSinceReferenceDate()};
  }
  out.push_back(std::move(term));
  return {};
}

Error itemError(CKErrorCode code, const std::string& description) {
  return Error(CKErrorDomain, code, description);
}

}  // namespace

void SharedReads::end() {
  KOURTLY_DCHECK_ON_SEQUENCE(sequence_);
  if (!held_) return;
  // Nothing was written: the commit only lets the lock go; should it fail, its rollback does.
  (void)transaction_->commit();
  transaction_.reset();
  held_.reset();
  path_.clear();
}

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

const char* RecordStore::schema() { return kSchema; }

// A read runs in `shared`'s transaction, which begins here when none is open on this file. A read
// that fails ends the shared transaction, so its failure never lingers into a later read.
template <typename T>
ErrorOr<T> RecordStore::read(const std::string& what, const std::function<ErrorOr<T>(Held&)>& work,
                             SharedReads& shared) const {
  KOURTLY_DCHECK_ON_SEQUENCE(shared.sequence_);
  if (shared.held_ && shared.path_ != path_) shared.end();
  if (!shared.held_) {
    sqlite::Database::Held held = TRY(databaseFor(path_).hold(path_));
    shared.transaction_.emplace(TRY(sqlite::Transaction::begin(
        held.db(), kStoreKind, what, sqlite::Transaction::Mode::deferred)));
    shared.held_.emplace(std::move(held));
    shared.path_ = path_;
  }
  ErrorOr<T> result = work(*shared.held_);
  shared.held_->resetStatements();
  if (!result) shared.end();
  return result;
}

ErrorOr<std::optional<CKRecord>> RecordStore::fetch(const std::string& recordName,
                                                    SharedReads& shared) const {
  return read<std::optional<CKRecord>>(
      "read a record",
      [&](Held& held) -> ErrorOr<std::optional<CKRecord>> {
        Statement& one = held.prepared(std::string("SELECT ") + kRecordColumns +
                                       " FROM records WHERE recordName = ?");
        one.bind(1, recordName);
        return one.first(kStoreKind, "read a record",
                         [](const Statement& row) { return recordFrom(row); });
      },
      shared);
}

ErrorOr<RecordStore::ModifyResult> RecordStore::modify(
    const CKModifyRecordsOperation& operation) const {
  using Policy = CKModifyRecordsOperation::CKRecordSavePolicy;
  auto work = [&](Held& held) -> ErrorOr<ModifyResult> {
    // The date of every save of the operation, taken now that the write lock is held: later than
    // any read that finished before, and later than every date already in the database.
    Statement& newest = held.prepared("SELECT newest FROM service_clock WHERE id = 1");
    auto clock = TRY(newest.first(kStoreKind, "read the service's clock",
                                  [](const Statement& row) { return row.number(0); }));
    if (!clock) return held.error("read the service's clock");
    double last = *clock;
    double date =
        std::max(foundation::Clock::now().timeIntervalSinceReferenceDate(), last + kDateStep);
    Date now = Date::fromTimeIntervalSinceReferenceDate(date);

    // Writes the record's fields onto the record of its name (replacing them all, or only the
    // given keys), creating it when there is none; the creation date stays the first save's.
    Statement& save = held.prepared(
        operation.savePolicy() == Policy::changedKeys
            ? "INSERT INTO records(recordName, recordType, fields, creationDate, "
              "modificationDate, changeTag) VALUES(?1, ?2, ?3, ?4, ?4, ?5) "
              "ON CONFLICT(recordName) DO UPDATE SET recordType = excluded.recordType, "
              "fields = json_patch(records.fields, excluded.fields), "
              "modificationDate = excluded.modificationDate, changeTag = excluded.changeTag"
            : "INSERT INTO records(recordName, recordType, fields, creationDate, "
              "modificationDate, changeTag) VALUES(?1, ?2, ?3, ?4, ?4, ?5) "
              "ON CONFLICT(recordName) DO UPDATE SET recordType = excluded.recordType, "
              "fields = excluded.fields, modificationDate = excluded.modificationDate, "
              "changeTag = excluded.changeTag");
    // The server record of the name, if any: its change tag for the policy's test, and its
    // creation date, which the upsert keeps. (Read here rather than with RETURNING, which makes
    // SQLite gather the returned rows in a temporary table for every statement.)
    Statement& server =
        held.prepared("SELECT creationDate, changeTag FROM records WHERE recordName = ?");
    Statement& drop = held.prepared("DELETE FROM records WHERE recordName = ?");
    // Change tags: one random stem per operation and the record's place in it, so every save
    // gets a tag of its own without a random draw per record.
    std::string stem = foundation::UUID().uuidString().substr(0, 8) + "-";
    ModifyResult result;
    std::map<std::string, Error> failures;
    size_t index = 0;
    for (const CKRecord& record : operation.recordsToSave()) {
      const std::string& name = record.recordID().recordName();
      ++index;
      if (name.empty() || name.size() > kMaximumRecordNameLength) {
        failures.emplace(name, itemError(CKErrorCode::invalidArguments,
                                         "A record name must hold 1 to 255 characters"));
        continue;
      }
      server.bind(1, name);
      auto found = TRY(server.first(kStoreKind, "read a record", [](const Statement& row) {
        return std::pair(row.number(0), row.text(1));
      }));
      double created = found ? found->first : date;
      if (operation.savePolicy() == Policy::ifServerRecordUnchanged && found &&
          record.recordChangeTag() != found->second) {
        failures.emplace(name, itemError(CKErrorCode::serverRecordChanged,
                                         "The record was changed on the server since it "
                                         "was fetched"));
        continue;
      }
      std::string changeTag = stem + std::to_string(index);
      save.bind(1, name)
          .bind(2, record.recordType())
          .bind(3, fieldsText(record))
          .bind(4, date)
          .bind(5, changeTag);
      TRY(save.run(kStoreKind, "save a record"));
      CKRecord stored = record;
      stored.setServerStateForService(Date::fromTimeIntervalSinceReferenceDate(created), now,
                                      std::move(changeTag));
      result.saved.push_back(std::move(stored));
    }
    for (const CKRecordID& id : operation.recordIDsToDelete()) {
      drop.bind(1, id.recordName());
      TRY(drop.run(kStoreKind, "delete a record"));
      result.deleted.push_back(id);
    }
    if (!result.saved.empty() || !result.deleted.empty()) {
      Statement& advance = held.prepared("UPDATE service_clock SET newest = ? WHERE id = 1");
      advance.bind(1, date);
      TRY(advance.run(kStoreKind, "move the service's clock"));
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
  };
  bool atomic = operation.atomic();
  return databaseFor(path_).inTransaction<ModifyResult>(path_, "save records", work,
                                                        [atomic](const ModifyResult& result) {
                                                          // An atomic operation with a failed item
                                                          // keeps nothing.
                                                          return !(result.error && atomic);
                                                        });
}

ErrorOr<RecordStore::Page> RecordStore::query(const CKQuery& query,
                                              const std::optional<CKQueryCursor>& after,
                                              size_t limit, SharedReads& shared) const {
  std::vector<Term> terms;
  TRY(compile(query.predicate().root(), terms));
  CompiledPredicate predicate = assemble(terms, after.has_value());
  return read<Page>(
      "run a query",
      [&](Held& held) -> ErrorOr<Page> {
        // Pages follow the index (type, modification date, then the order records were made in).
        // After a cursor the page is two ranges, each a seek on the index from the cursor: the
        // rest of the cursor's date, then the later dates.
        std::string base =
            std::string("SELECT ") + kRecordColumns + " FROM records WHERE " + predicate.sql;
        Page page;
        size_t listed = 0;  // records and unreadable ones
        double lastDate = 0;
        long long lastSequence = 0;
        auto bindPredicate = [&](Statement& select) {
          int index = 1;
          select.bind(index++, query.recordType());
          for (const auto& parameter : predicate.parameters) {
            if (const auto* text = std::get_if<std::string>(&parameter)) {
              select.bind(index++, *text);
            } else {
              select.bind(index++, std::get<double>(parameter));
            }
          }
          return index;
        };
        // Reads up to the rest of the page (and one more: is there a next page?).
        auto readRows = [&](Statement& select) -> ErrorOr<bool> {
          int rc;
          while ((rc = select.step()) == SQLITE_ROW) {
            if (listed == limit) {
              page.cursor.emplace(query, lastDate, lastSequence);
              select.reset();
              return false;
            }
            bool readable = true;
            CKRecord record = recordFrom(select, &readable);
            if (readable) {
              page.records.push_back(std::move(record));
            } else {
              const std::string& name = record.recordID().recordName();
              page.unreadable.emplace_back(
                  record.recordID(),
                  CKError(CKErrorCode::internalError, "The record could not be read",
                          "CloudKit: record \"" + name +
                              "\": its stored fields are not a JSON object"));
            }
            ++listed;
            lastSequence = select.integer(0);
            lastDate = select.number(5);
          }
          select.reset();
          if (rc != SQLITE_DONE) return held.error("run a query");
          return true;
        };
        long long wanted = static_cast<long long>(limit) + 1;
        if (after) {
          Statement& sameDate =
              held.prepared(base + " AND modificationDate = ? AND seq > ? ORDER BY seq LIMIT ?");
          int index = bindPredicate(sameDate);
          sameDate.bind(index++, after->afterModificationDate());
          sameDate.bind(index++, after->afterSequence());
          sameDate.bind(index++, wanted);
          if (!TRY(readRows(sameDate))) return page;
          Statement& later = held.prepared(
              base + " AND modificationDate > ? ORDER BY modificationDate, seq LIMIT ?");
          index = bindPredicate(later);
          later.bind(index++, after->afterModificationDate());
          later.bind(index++, wanted - static_cast<long long>(listed));
          TRY(readRows(later));
          return page;
        }
        Statement& first = held.prepared(base + " ORDER BY modificationDate, seq LIMIT ?");
        int index = bindPredicate(first);
        first.bind(index++, wanted);
        TRY(readRows(first));
        return page;
      },
      shared);
}

ErrorOr<bool> RecordStore::overwriteStoredFieldsForTesting(const std::string& recordName,
                                                           const std::string& text) const {
  return databaseFor(path_).inTransaction<bool>(
      path_, "save records", [&](Held& held) -> ErrorOr<bool> {
        Statement& overwrite = held.prepared("UPDATE records SET fields = ? WHERE recordName = ?");
        overwrite.bind(1, text).bind(2, recordName);
        TRY(overwrite.run(kStoreKind, "save records"));
        return sqlite3_changes(held.db()) > 0;
      });
}

}  // namespace cloudkit::detail
