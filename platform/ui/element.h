// The drawn form of a view: a tree of elements, each with its kind, its parameters and its
// modifiers in the order they were applied. Building a view gives one; tests query it and a
// person reads its text rendering. Text elements carry the text as shown.
//
// Elements and values are plain data: any thread may read, copy or render its own copy.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ui {

struct Parameter;

// A parameter value: null, boolean, integer, number, text, list or object (ordered members).
class Value {
 public:
  using List = std::vector<Value>;
  using Object = std::vector<Parameter>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool value) : storage_(value) {}
  Value(int value) : storage_(int64_t{value}) {}
  Value(long value) : storage_(int64_t{value}) {}
  Value(long long value) : storage_(int64_t{value}) {}
  Value(double value) : storage_(value) {}
  Value(const char* value) : storage_(std::string(value)) {}
  Value(std::string value) : storage_(std::move(value)) {}
  Value(std::string_view value) : storage_(std::string(value)) {}
  Value(List value);
  Value(Object value);

  bool isNull() const { return storage_.index() == 0; }
  bool isBool() const { return storage_.index() == 1; }
  bool isInteger() const { return storage_.index() == 2; }
  bool isNumber() const { return isInteger() || storage_.index() == 3; }
  bool isString() const { return storage_.index() == 4; }
  bool isList() const { return storage_.index() == 5; }
  bool isObject() const { return storage_.index() == 6; }

  bool asBool() const { return std::get<bool>(storage_); }
  int64_t asInteger() const { return std::get<int64_t>(storage_); }
  // An integer or a number, as a double.
  double asNumber() const;
  const std::string& asString() const { return std::get<std::string>(storage_); }
  const List& asList() const { return std::get<List>(storage_); }
  const Object& asObject() const { return *std::get<std::shared_ptr<const Object>>(storage_); }
  // A member of an object value, or none (also for a value that is not an object).
  const Value* member(std::string_view name) const;

  bool operator==(const Value& other) const;

  // JSON text; infinite numbers are written as the text "infinity" (JSON has no such number).
  std::string toJSON() const;
  // Short human-readable form: texts unquoted when plain, objects as "{a: 1, b: x}".
  std::string toText() const;

 private:
  // Objects sit behind a pointer: their members hold values, which a variant cannot contain
  // before the member type is complete.
  std::variant<std::monostate, bool, int64_t, double, std::string, List,
               std::shared_ptr<const Object>>
      storage_;
};

struct Parameter {
  std::string name;
  Value value;
  bool operator==(const Parameter& other) const = default;
};

// A modifier applied to an element, e.g. "padding" with edges and length.
struct Modifier {
  std::string name;
  std::vector<Parameter> parameters;

  const Value* parameter(std::string_view name) const;
  bool operator==(const Modifier& other) const = default;
};

struct Element {
  std::string kind;
  std::vector<Parameter> parameters;
  std::vector<Modifier> modifiers;
  std::vector<Element> children;
  // For text elements: the text as shown.
  std::optional<std::string> text;

  const Value* parameter(std::string_view name) const;
  // The first modifier of that name, or none.
  const Modifier* modifier(std::string_view name) const;
  // All modifiers of that name, in the order applied.
  std::vector<const Modifier*> modifiersNamed(std::string_view name) const;
  // Names of the modifiers in the order applied.
  std::vector<std::string> modifierNames() const;

  // Depth-first, pre-order search of this element and everything below it.
  const Element* find(std::string_view kind) const;
  std::vector<const Element*> findAll(std::string_view kind) const;
  // The first text element whose shown text equals `shown`.
  const Element* findText(std::string_view shown) const;
  // Every shown text below (and at) this element, in drawing order.
  std::vector<std::string> texts() const;

  // Indented text rendering, one element a line, modifiers after the element.
  std::string render() const;
  std::string toJSON() const;
};

}  // namespace ui
