/*
 * Parses a predicate format into a tree of NSPredicate nodes by recursive descent, with one
 * cursor, position_, moving forward through the text. disjunction calls conjunction, which calls
 * unary, which reads NOT or "!", a parenthesized group, or a single comparison of a key path with
 * a value. That nesting sets precedence: NOT binds tighter than AND, and AND tighter than OR. Each
 * "%@" takes the next argument in order. A parse succeeds only if it uses all of the text and
 * every argument.
 */
#include "platform/cloudkit/predicate.h"

#include <cctype>

namespace cloudkit {
namespace {

using foundation::Error;
using foundation::ErrorOr;

// Formats are written by the program, but a bound keeps a runaway one harmless.
constexpr size_t kMaximumFormatLength = 4096;
// Only NOT, "!" and "(" deepen nesting. AND and OR pass the same depth on.
constexpr int kMaximumNesting = 32;

// Every parse failure, including an over-long format, carries the same invalidFormat code. Only
// the detail text differs.
Error formatError(std::string_view format, const std::string& detail) {
  return Error(NSInvalidArgumentException, NSPredicateError::invalidFormat,
               "Unable to parse the format string \"" + std::string(format) + "\"", detail);
}

class Parser {
 public:
  Parser(std::string_view format, std::vector<NSPredicateArgument> arguments)
      : format_(format), arguments_(std::move(arguments)) {}

  // Leftover text fails here. For "a == 'x')" the disjunction stops before ")" and the offset
  // points at it.
  ErrorOr<NSPredicate::Node> parse() {
    auto node = TRY(disjunction(0));
    skipSpace();
    if (position_ != format_.size()) return fail("unexpected text at offset " + offset());
    if (nextArgument_ != arguments_.size()) return fail("more arguments than placeholders");
    return node;
  }

 private:
  using Node = NSPredicate::Node;

  ErrorOr<Node> disjunction(int depth) {
    Node first = TRY(conjunction(depth));
    // A lone operand is returned unwrapped, so a conjunction or disjunction node always holds two
    // or more children.
    if (!peekKeyword("OR") && !peekSymbol("||")) return first;
    Node node;
    node.kind = Node::Kind::disjunction;
    node.children.push_back(std::move(first));
    while (takeKeyword("OR") || takeSymbol("||")) node.children.push_back(TRY(conjunction(depth)));
    return node;
  }

  ErrorOr<Node> conjunction(int depth) {
    Node first = TRY(unary(depth));
    if (!peekKeyword("AND") && !peekSymbol("&&")) return first;
    Node node;
    node.kind = Node::Kind::conjunction;
    node.children.push_back(std::move(first));
    while (takeKeyword("AND") || takeSymbol("&&")) node.children.push_back(TRY(unary(depth)));
    return node;
  }

  ErrorOr<Node> unary(int depth) {
    // unary(k) runs after k nested groups or negations. With 32 opening parentheses, unary(32)
    // fails, so at most 31 levels parse.
    if (depth >= kMaximumNesting) return fail("nested too deeply");
    // "!" counts as negation only when it does not begin "!=".
    if (takeKeyword("NOT") || (!peekSymbol("!=") && takeSymbol("!"))) {
      Node node;
      node.kind = Node::Kind::negation;
      node.children.push_back(TRY(unary(depth + 1)));
      return node;
    }
    if (takeSymbol("(")) {
      Node inner = TRY(disjunction(depth + 1));
      if (!takeSymbol(")")) return fail("missing ')' at offset " + offset());
      return inner;
    }
    return comparison();
  }

  ErrorOr<Node> comparison() {
    Node node;
    node.key = TRY(keyPath());
    skipSpace();
    // Each two-character symbol comes before its one-character prefix. For "a<='x'", "<=" matches
    // before "<" could take "<" and leave "=" to be read as a value, which would fail.
    static const std::pair<const char*, NSPredicate::Operator> operators[] = {
        {"==", NSPredicate::Operator::equalTo},
        {"!=", NSPredicate::Operator::notEqualTo},
        {"<>", NSPredicate::Operator::notEqualTo},
        {"<=", NSPredicate::Operator::lessThanOrEqualTo},
        {">=", NSPredicate::Operator::greaterThanOrEqualTo},
        {"=<", NSPredicate::Operator::lessThanOrEqualTo},
        {"=>", NSPredicate::Operator::greaterThanOrEqualTo},
        {"<", NSPredicate::Operator::lessThan},
        {">", NSPredicate::Operator::greaterThan},
        {"=", NSPredicate::Operator::equalTo},
    };
    bool found = false;
    for (const auto& [symbol, op] : operators) {
      if (takeSymbol(symbol)) {
        node.op = op;
        found = true;
        break;
      }
    }
    if (!found) return fail("expected a comparison at offset " + offset());
    node.value = TRY(value());
    return node;
  }

  // A key is letters, digits, '_' and '.', not starting with a digit. "1a" fails, and so does an
  // empty key as in "== 'x'".
  ErrorOr<std::string> keyPath() {
    skipSpace();
    size_t start = position_;
    while (position_ < format_.size() &&
           (std::isalnum(static_cast<unsigned char>(format_[position_])) ||
            format_[position_] == '_' || format_[position_] == '.')) {
      ++position_;
    }
    // When start equals position_, the empty test short-circuits, so format_[start] is never read
    // past the end.
    if (start == position_ || std::isdigit(static_cast<unsigned char>(format_[start]))) {
      return fail("expected a key at offset " + std::to_string(start));
    }
    return std::string(format_.substr(start, position_ - start));
  }

  // Only placeholders, nil or NULL in any letter case, and quoted strings are values. A bare
  // number such as 3 fails.
  ErrorOr<NSPredicateArgument> value() {
    skipSpace();
    if (takeSymbol("%@")) {
      if (nextArgument_ >= arguments_.size()) return fail("fewer arguments than placeholders");
      return arguments_[nextArgument_++];
    }
    if (takeKeyword("nil") || takeKeyword("NULL")) return NSPredicateArgument(nullptr);
    if (position_ < format_.size() && (format_[position_] == '"' || format_[position_] == '\'')) {
      char quote = format_[position_++];
      std::string text;
      while (position_ < format_.size() && format_[position_] != quote) {
        // A backslash keeps the next character literally, so \n yields 'n', not a newline. A
        // backslash as the last character is copied, and the string then ends unterminated.
        if (format_[position_] == '\\' && position_ + 1 < format_.size()) ++position_;
        text += format_[position_++];
      }
      if (position_ >= format_.size()) return fail("unterminated string");
      ++position_;
      return NSPredicateArgument(std::move(text));
    }
    return fail("expected a value at offset " + offset());
  }

  void skipSpace() {
    while (position_ < format_.size() &&
           std::isspace(static_cast<unsigned char>(format_[position_])))
      ++position_;
  }
  // Skips space even when it returns false. substr clamps at the end, so a shorter remainder
  // compares unequal.
  bool peekSymbol(std::string_view symbol) {
    skipSpace();
    return format_.substr(position_, symbol.size()) == symbol;
  }
  bool takeSymbol(std::string_view symbol) {
    if (!peekSymbol(symbol)) return false;
    position_ += symbol.size();
    return true;
  }
  // A keyword in any letter case, not followed by a key character.
  bool peekKeyword(std::string_view word) {
    skipSpace();
    // skipSpace never moves position_ past size, so this subtraction cannot wrap.
    if (format_.size() - position_ < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
      if (std::toupper(static_cast<unsigned char>(format_[position_ + i])) !=
          std::toupper(static_cast<unsigned char>(word[i]))) {
        return false;
      }
    }
    // The key-character check stops "NOTE" from matching NOT and "ANDY" from matching AND.
    size_t end = position_ + word.size();
    return end == format_.size() ||
           !(std::isalnum(static_cast<unsigned char>(format_[end])) || format_[end] == '_');
  }
  bool takeKeyword(std::string_view word) {
    if (!peekKeyword(word)) return false;
    position_ += word.size();
    return true;
  }
  std::string offset() const { return std::to_string(position_); }
  Error fail(const std::string& detail) const { return formatError(format_, detail); }

  // A view into the caller's text. The Parser must not outlive the format, which holds because
  // predicateWithFormat uses only a temporary.
  std::string_view format_;
  std::vector<NSPredicateArgument> arguments_;
  size_t position_ = 0;
  size_t nextArgument_ = 0;
};

}  // namespace

ErrorOr<NSPredicate> NSPredicate::predicateWithFormat(std::string_view format,
                                                      std::vector<NSPredicateArgument> arguments) {
  // The error quotes only the first 64 characters of the rejected format.
  if (format.size() > kMaximumFormatLength) return formatError(format.substr(0, 64), "too long");
  Node root = TRY(Parser(format, std::move(arguments)).parse());
  return NSPredicate(std::move(root));
}

}  // namespace cloudkit
