/*
 * Checks that formats parse into the expected tree shapes and operators, and that malformed
 * formats or argument counts fail.
 */
#include "platform/cloudkit/predicate.h"

#include <gtest/gtest.h>

namespace cloudkit {
namespace {

using Kind = NSPredicate::Node::Kind;
using Op = NSPredicate::Operator;

TEST(PredicateTest, FormatsParseIntoComparisonsAndJoins) {
  auto date = foundation::Date::fromTimeIntervalSince1970(10);
  auto p = NSPredicate::predicateWithFormat(
      "modificationDate > %@ AND (status != %@ OR status == nil)", {date, "deleted"});
  ASSERT_TRUE(p.has_value()) << p.error().debugDescription();
  const auto& root = p->root();
  ASSERT_EQ(root.kind, Kind::conjunction);
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(root.children[0].key, "modificationDate");
  EXPECT_EQ(root.children[0].op, Op::greaterThan);
  EXPECT_EQ(std::get<foundation::Date>(root.children[0].value), date);
  const auto& either = root.children[1];
  ASSERT_EQ(either.kind, Kind::disjunction);
  EXPECT_EQ(either.children[0].op, Op::notEqualTo);
  EXPECT_EQ(std::get<std::string>(either.children[0].value), "deleted");
  // The nil literal becomes the nullptr alternative.
  EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(either.children[1].value));

  struct Case {
    const char* format;
    Op op;
  };
  // Covers the alternate spellings "=" and "<>", both quote kinds, and a comparison written
  // without spaces.
  for (const auto& c :
       {Case{"a = 'x'", Op::equalTo}, Case{"a <> \"x\"", Op::notEqualTo},
        Case{"a<='x'", Op::lessThanOrEqualTo}, Case{"a >= 'x'", Op::greaterThanOrEqualTo},
        Case{"a < 'x'", Op::lessThan}}) {
    auto one = NSPredicate::predicateWithFormat(c.format, {});
    ASSERT_TRUE(one.has_value()) << c.format;
    EXPECT_EQ(one->root().op, c.op) << c.format;
  }
  // Lowercase "not" and "&&" are accepted. NOT binds tighter than &&, so the negation is only the
  // first child.
  auto negated = NSPredicate::predicateWithFormat("not a == 'x' && b == 'y'", {});
  ASSERT_TRUE(negated.has_value());
  EXPECT_EQ(negated->root().children[0].kind, Kind::negation);
}

TEST(PredicateTest, MalformedFormatsFail) {
  // Each format is paired with an argument count. "a == %@" fails with 0 arguments and with 2, one
  // too few and one too many.
  const std::pair<const char*, size_t> bad[] = {
      {"a == %@", 0},      {"a == %@", 2},   {"a ==", 0},      {"== 'x'", 0},
      {"a == 'x", 0},      {"(a == 'x'", 0}, {"a == 'x')", 0}, {"a 'x'", 0},
      {"a == 'x' AND", 0}, {"1a == 'x'", 0}, {"a == 3", 0},
  };
  for (const auto& [format, count] : bad) {
    std::vector<NSPredicateArgument> arguments(count, std::string("v"));
    EXPECT_FALSE(NSPredicate::predicateWithFormat(format, arguments).has_value()) << format;
  }
  // Forty nested parentheses exceed the 31 levels the parser allows.
  std::string deep(40, '(');
  deep += "a == 'x'" + std::string(40, ')');
  EXPECT_FALSE(NSPredicate::predicateWithFormat(deep, {}).has_value());
}

}  // namespace
}  // namespace cloudkit
