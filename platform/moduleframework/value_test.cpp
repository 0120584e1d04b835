/*
 * Checks building a Value from literal maps and lists, typed access, and member lookup on maps and
 * non-maps. It also checks equality between values built from ints and doubles, and that
 * description sorts map keys and escapes quotes.
 */
#include "platform/moduleframework/value.h"

#include <gtest/gtest.h>

namespace moduleframework {
namespace {

TEST(ValueTest, KindsMembersAndDescription) {
  Value v =
      ValueMap{{"n", 2.5}, {"s", "x\"y"}, {"l", ValueList{true, nullptr, 3}}, {"m", ValueMap{}}};
  ASSERT_TRUE(v.isMap());
  EXPECT_EQ(*v.member("n")->ifNumber(), 2.5);
  EXPECT_EQ(*v.member("s")->ifString(), "x\"y");
  EXPECT_EQ(v.member("l")->ifList()->size(), 3u);
  EXPECT_TRUE(v.member("l")->ifList()->at(1).isNull());
  EXPECT_EQ(v.member("missing"), nullptr);
  EXPECT_EQ(Value(3).member("n"), nullptr);
  EXPECT_EQ(Value(3).ifString(), nullptr);
  // Ints are stored as doubles, so Value(3) equals Value(3.0).
  EXPECT_EQ(Value(3), Value(3.0));
  EXPECT_NE(Value("3"), Value(3));
  EXPECT_EQ(v.description(), R"({"l":[true,null,3],"m":{},"n":2.5,"s":"x\"y"})");
}

}  // namespace
}  // namespace moduleframework
