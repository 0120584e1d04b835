// NSPredicate: a condition made from a format text and its arguments, such as
// "modificationDate > %@ AND status != %@" with a date and a string. The format knows key paths,
// the comparisons ==, =, !=, <>, <, <=, >, >=, the joins AND (&&), OR (||) and NOT (!),
// parentheses, "%@" placeholders, quoted string literals and nil. Which predicates a query
// accepts is the database's affair (it takes comparisons joined by AND). Plain value.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/foundation/date.h"
#include "platform/foundation/error_or.h"

namespace cloudkit {

// A format that does not parse is the platform's invalid-argument exception, as an error value.
inline constexpr const char* NSInvalidArgumentException = "NSInvalidArgumentException";
enum class NSPredicateError { invalidFormat = 0 };

// A value a predicate compares with: nil, a string or a date.
using NSPredicateArgument = std::variant<std::nullptr_t, std::string, foundation::Date>;

class NSPredicate {
 public:
  enum class Operator {
    equalTo,
    notEqualTo,
    lessThan,
    lessThanOrEqualTo,
    greaterThan,
    greaterThanOrEqualTo
  };

  struct Node {
    enum class Kind { comparison, conjunction, disjunction, negation } kind = Kind::comparison;
    // comparison: `key operator value`
    std::string key;
    Operator op = Operator::equalTo;
    NSPredicateArgument value;
    // conjunction, disjunction: two or more; negation: one
    std::vector<Node> children;
  };

  // Fails when the format does not parse, or its placeholders and the arguments differ in number.
  static foundation::ErrorOr<NSPredicate> predicateWithFormat(
      std::string_view format, std::vector<NSPredicateArgument> arguments);

  const Node& root() const { return *root_; }

 private:
  explicit NSPredicate(Node root) : root_(std::make_shared<const Node>(std::move(root))) {}
  std::shared_ptr<const Node> root_;
};

}  // namespace cloudkit
