// Plain values: what crosses between the script bundle and native modules.
//
// A Value is null, a boolean, a double, a string (UTF-8; text from the script that holds unpaired
// surrogates is carried as WTF-8), a list of values or a string-keyed map of values. Numbers are
// always doubles, as the script gives them. A script member that is undefined is absent from its
// map. Values are plain data: copy them freely; a Value is not shared between threads while one
// thread changes it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace moduleframework {

class Value;
using ValueList = std::vector<Value>;
using ValueMap = std::map<std::string, Value, std::less<>>;

class Value {
 public:
  enum class Kind { null, boolean, number, string, list, map };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : storage_(b) {}
  Value(double d) : storage_(d) {}
  Value(int i) : storage_(static_cast<double>(i)) {}
  Value(std::int64_t i) : storage_(static_cast<double>(i)) {}
  Value(const char* s) : storage_(std::string(s)) {}
  Value(std::string s) : storage_(std::move(s)) {}
  Value(std::string_view s) : storage_(std::string(s)) {}
  Value(ValueList l) : storage_(std::move(l)) {}
  Value(ValueMap m) : storage_(std::move(m)) {}

  // Copies, moves and the destructor are defined out of line: inlined into every caller, the
  // variant's copy and move let g++ 12 warn of an alternative "maybe used uninitialized" (a
  // false positive), and one definition of each keeps the callers' code small.
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  Kind kind() const { return static_cast<Kind>(storage_.index()); }
  bool isNull() const { return kind() == Kind::null; }
  bool isBool() const { return kind() == Kind::boolean; }
  bool isNumber() const { return kind() == Kind::number; }
  bool isString() const { return kind() == Kind::string; }
  bool isList() const { return kind() == Kind::list; }
  bool isMap() const { return kind() == Kind::map; }

  // The content when the value is of that kind, else nullptr.
  const bool* ifBool() const { return std::get_if<bool>(&storage_); }
  const double* ifNumber() const { return std::get_if<double>(&storage_); }
  const std::string* ifString() const { return std::get_if<std::string>(&storage_); }
  const ValueList* ifList() const { return std::get_if<ValueList>(&storage_); }
  const ValueMap* ifMap() const { return std::get_if<ValueMap>(&storage_); }
  ValueList* ifList() { return std::get_if<ValueList>(&storage_); }
  ValueMap* ifMap() { return std::get_if<ValueMap>(&storage_); }

  // The member `key` of a map value; nullptr when absent or when this is not a map.
  const Value* member(std::string_view key) const;

  // A readable one-line form (JSON-like), for logs and test messages.
  std::string description() const;

  bool operator==(const Value& other) const { return storage_ == other.storage_; }
  bool operator!=(const Value& other) const { return !(*this == other); }

 private:
  std::variant<std::nullptr_t, bool, double, std::string, ValueList, ValueMap> storage_;
};

}  // namespace moduleframework
