/*
 * Checks how views build into elements. The tests cover custom views reading their build's
 * environment, the order and parameters of modifiers, and localised and timer text. They also
 * cover the sizes padding and frames leave for a GeometryReader, ForEach rows, both renderings,
 * and the messages of the test lookups. Each test builds with ui::build and inspects the drawn
 * Element through the lookups of test_support.h, so a missing element fails only its own test.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/foundation/clock.h"
#include "platform/ui/elements.h"
#include "platform/ui/test_support.h"

namespace {

using namespace ui;
using ui::testing::findElement;
using ui::testing::findMember;
using ui::testing::findModifier;
using ui::testing::findParameter;
using ui::testing::findText;

// Dereferencing colorScheme reads the environment current at that moment, so the text tells which
// environment the body was built in.
struct SchemeView {
  Environment<ColorSchemeKey> colorScheme;
  View body() const { return Text(verbatim, *colorScheme == ColorScheme::dark ? "dark" : "light"); }
};

struct Outer {
  // The second SchemeView is wrapped in View and padded, checking that a modified custom view is
  // still built in the build's environment.
  View body() const { return VStack({SchemeView{}, View(SchemeView{}).padding(4)}); }
};

TEST(ViewTest, CustomViewsAreNamedAndReadTheEnvironmentOfTheirBuild) {
  EnvironmentValues dark;
  dark.setColorScheme(ColorScheme::dark);
  // Outer converts to View implicitly, and its element is named Outer.
  Element tree = build(Outer{}, dark);
  EXPECT_EQ(tree.kind, "Outer");
  ASSERT_EQ(tree.findAll("SchemeView").size(), 2u);
  EXPECT_EQ(tree.texts(), (std::vector<std::string>{"dark", "dark"}));
  // Without an environment argument the default set answers, whose scheme is light.
  EXPECT_EQ(build(Outer{}).texts(), (std::vector<std::string>{"light", "light"}));
  // Outside a build the default environment answers.
  EXPECT_EQ(*SchemeView{}.colorScheme, ColorScheme::light);
}

TEST(ViewTest, ModifiersKeepTheOrderApplied) {
  Element e = build(Text(verbatim, "x")
                        .font(Font::caption().weight(FontWeight::medium))
                        .foregroundStyle(HierarchicalStyle::secondary)
                        .padding(Edges::trailing(), -2)
                        .padding());
  // The two paddings stay separate entries, in the order applied.
  EXPECT_EQ(e.modifierNames(),
            (std::vector<std::string>{"font", "foregroundStyle", "padding", "padding"}));
  const Value* weight;
  // The font's members are its modifier's parameters, so the weight given to Font::weight shows
  // there as "medium".
  ASSERT_TRUE(findParameter(e, "font", "weight", &weight));
  EXPECT_EQ(weight->asString(), "medium");
  auto paddings = e.modifiersNamed("padding");
  ASSERT_EQ(paddings.size(), 2u);
  const Value *edges, *length, *standard;
  ASSERT_TRUE(findParameter(*paddings[0], "edges", &edges));
  ASSERT_TRUE(findParameter(*paddings[0], "length", &length));
  ASSERT_TRUE(findParameter(*paddings[1], "length", &standard));
  EXPECT_EQ(edges->asString(), "trailing");
  // A negative length is drawn as given.
  EXPECT_EQ(length->asNumber(), -2);
  // padding() without a length draws the word standard, not the 16 points the layout uses.
  EXPECT_EQ(standard->asString(), "standard");
}

TEST(ViewTest, LocalisableTextShowsItsFormatWithArgumentsWhenUntranslated) {
  struct Case {
    std::string key;
    std::vector<foundation::FormatArgument> arguments;
    std::string shown;
  };
  // Each key is shown as its own format with the arguments put in: %lld takes the integer and %@
  // the text. A key without specifiers is shown as it stands.
  for (const auto& c : std::vector<Case>{{"%lldp", {int64_t{12}}, "12p"},
                                         {"/%lld %@", {int64_t{8}, "rounds"}, "/8 rounds"},
                                         {"%lld.", {int64_t{1}}, "1."},
                                         {"rounds played", {}, "rounds played"}}) {
    Element e = build(Text(c.key, c.arguments));
    EXPECT_EQ(e.text, c.shown) << c.key;
    const Value *key, *arguments;
    ASSERT_TRUE(findParameter(e, "key", &key));
    ASSERT_TRUE(findParameter(e, "arguments", &arguments));
    EXPECT_EQ(key->asString(), c.key);
    EXPECT_EQ(arguments->asList().size(), c.arguments.size());
  }
}

TEST(ViewTest, TimerTextShowsTheTimeLeftAtBuildTime) {
  auto start = foundation::Date::fromTimeIntervalSince1970(1'000'000);
  // The clock is fixed so the time left is measured from start; the last line returns to the
  // system clock so later tests see real time.
  foundation::Clock::fixForTesting(start);
  EXPECT_EQ(build(Text(TimerInterval{start, start.addingTimeInterval(5400)})).text, "1:30:00");
  EXPECT_EQ(build(Text(TimerInterval{start, start.addingTimeInterval(1)})).text, "0:01");
  // Part of a second counts as a whole one: 0.2 seconds left show as 0:01, not 0:00.
  EXPECT_EQ(build(Text(TimerInterval{start, start.addingTimeInterval(0.2)})).text, "0:01");
  EXPECT_EQ(
      build(Text(TimerInterval{start, start.addingTimeInterval(5400)}, {.showsHours = false})).text,
      "90:00");
  foundation::Clock::advanceForTesting(60);
  // The text is taken at build time, so 60 seconds later the same interval shows one minute less.
  EXPECT_EQ(build(Text(TimerInterval{start, start.addingTimeInterval(5400)})).text, "1:29:00");
  foundation::Clock::useSystemClockForTesting();
}

TEST(ViewTest, TimerTextIsRightForEveryFiniteTimeLeft) {
  // Far ends are beyond every integer type: the text must neither wrap to a negative count nor
  // rest on an undefined conversion.
  const std::pair<double, const char*> cases[] = {
      {0, "0:00"},
      {-5, "0:00"},
      {59.5, "1:00"},
      {3600, "1:00:00"},
      {9.3e18, "2583333333333333:20:00"},
      {1e19, "2777777777777777:46:40"},
      {std::numeric_limits<double>::infinity(), nullptr},
  };
  // Negative time shows 0:00 and 59.5 rounds up to 1:00. 9.3e18 lies past the largest 64-bit
  // integer: 2583333333333333 hours take 9299999999999998800 seconds, leaving 1200, shown as
  // 20:00. Infinity has no expected text and is only checked for a minus sign.
  for (const auto& [seconds, shown] : cases) {
    std::string text = timerText(seconds, true);
    // A minus sign anywhere would mean a count wrapped to negative.
    EXPECT_EQ(text.find('-'), std::string::npos) << seconds << " " << text;
    if (shown) {
      EXPECT_EQ(text, shown) << seconds;
    }
  }
  // The largest double gives a count hundreds of digits long, checked by its length and its last
  // minutes and seconds.
  std::string largest = timerText(std::numeric_limits<double>::max(), true);
  EXPECT_GT(largest.size(), 300u);
  EXPECT_EQ(largest.substr(largest.size() - 6), ":26:08") << largest;
  // The minutes read 166666666666666656 where the exact quotient of 1e19 by 60 is
  // 166666666666666666; that is the nearest double, whose spacing there is 32. The 40 seconds are
  // the exact remainder.
  EXPECT_EQ(timerText(1e19, false), "166666666666666656:40");
}

TEST(ViewTest, GeometryReaderLearnsTheSizeLeftByPaddingAndFrames) {
  // The reader reports the size it was offered, and its closure draws a bar half that width.
  View bar = GeometryReader([](const GeometryProxy& g) {
               return Rectangle().frame({.width = g.size.width / 2, .height = 12});
             }).frame({.height = 12});
  // Expected trace: 300 less 16 on each side by padding() leaves 268, the bar's frame fixes the
  // height at 12, and the rectangle's width is 268 / 2 = 134.
  Element tree = build(VStack({bar}).padding(), {}, Size{300, 200});
  const Element *reader, *rectangle;
  ASSERT_TRUE(findElement(tree, "GeometryReader", &reader));
  ASSERT_TRUE(findElement(*reader, "Rectangle", &rectangle));
  const Value *width, *height, *barWidth;
  ASSERT_TRUE(findParameter(*reader, "width", &width));
  ASSERT_TRUE(findParameter(*reader, "height", &height));
  ASSERT_TRUE(findParameter(*rectangle, "frame", "width", &barWidth));
  EXPECT_EQ(width->asNumber(), 300 - 32);
  EXPECT_EQ(height->asNumber(), 12);
  EXPECT_EQ(barWidth->asNumber(), 134);
}

TEST(ViewTest, OnlyTypedPaddingAndFramesChangeTheSizeOffered) {
  // Builds in a 300 by 200 offer and answers the reader's width, or -1 when there is no reader or
  // it has no width parameter.
  auto readerWidth = [](View content) {
    Element tree = build(content, {}, Size{300, 200});
    const Element* reader;
    const Value* width;
    if (!findElement(tree, "GeometryReader", &reader)) return -1.0;
    EXPECT_TRUE(findParameter(*reader, "width", &width));
    return width ? width->asNumber() : -1.0;
  };
  auto reader = [] { return GeometryReader([](const GeometryProxy&) { return Rectangle(); }); };
  // A modifier of another layer that only bears the name, without edges or length: drawn as
  // given, and no size changes (the layout never reads drawn parameters back).
  Element drawnOnly = build(reader().modifier({"padding", {}}), {}, Size{300, 200});
  EXPECT_EQ(drawnOnly.modifierNames(), (std::vector<std::string>{"padding"}));
  EXPECT_EQ(readerWidth(reader().modifier({"padding", {}})), 300);
  // A frame made with modifier() draws its width, even a non-number, but the layout never reads
  // it.
  EXPECT_EQ(readerWidth(reader().modifier({"frame", {{"width", "wide"}}})), 300);
  // Horizontal padding of 10 takes 10 from each side: 300 - 20 = 280.
  EXPECT_EQ(readerWidth(reader().padding(Edges::horizontal(), 10)), 280);
  // Top padding changes only the height, so the width stays 300.
  EXPECT_EQ(readerWidth(reader().padding(Edges::top())), 300);
  // The maximum caps the offer, cutting 300 to 120.
  EXPECT_EQ(readerWidth(reader().frame({.maxWidth = 120})), 120);
}

TEST(ViewTest, ForEachMarksEachRowWithItsIndex) {
  // Rows get the indexes 0, 1 and 2, and each text shows its index plus one.
  Element e = build(ForEach(3, [](int64_t i) { return Text("%lld.", {i + 1}); }));
  ASSERT_EQ(e.children.size(), 3u);
  const Value* id;
  // The id modifier carries the zero-based index, so the third row has 2.
  ASSERT_TRUE(findParameter(e.children[2], "id", "id", &id));
  EXPECT_EQ(id->asInteger(), 2);
  EXPECT_EQ(e.texts(), (std::vector<std::string>{"1.", "2.", "3."}));
  // A negative count draws no rows.
  EXPECT_TRUE(build(ForEach(-1, [](int64_t) { return View(); })).children.empty());
}

TEST(ViewTest, JsonAndTextRenderingCarryKindsTextsAndModifiers) {
  Element e = build(HStack(VerticalAlignment::center, 6,
                           {Text(verbatim, "a \"q\"").foregroundColor(Color::black().opacity(0.47)),
                            Spacer(), AnyView(Image(systemName, "timer"))})
                        .frame({.maxWidth = infinity}));
  // Parameters keep the order they were added: a frame draws only the bounds given, then the
  // alignment. An infinite maxWidth is written as the string "infinity", quotes in text are
  // escaped, and AnyView shows its content as its one child.
  EXPECT_EQ(
      e.toJSON(),
      R"({"kind":"HStack","parameters":{"alignment":"center","spacing":6},)"
      R"("modifiers":[{"name":"frame","parameters":{"maxWidth":"infinity","alignment":"center"}}],)"
      R"("children":[{"kind":"Text","parameters":{"verbatim":"a \"q\""},"text":"a \"q\"",)"
      R"("modifiers":[{"name":"foregroundColor","parameters":{"color":{"name":"black","opacity":0.47}}}]},)"
      R"({"kind":"Spacer","parameters":{"minLength":"default"}},)"
      R"({"kind":"AnyView","children":[{"kind":"Image","parameters":{"systemName":"timer"}}]}]})");
  // The text form indents each child by two spaces and puts the modifiers after the element on the
  // same line.
  EXPECT_EQ(e.render(),
            "HStack(alignment: center, spacing: 6) .frame(maxWidth: infinity, alignment: center)\n"
            "  Text(verbatim: \"a \\\"q\\\"\") \"a \\\"q\\\"\" .foregroundColor(color: {name: "
            "black, opacity: 0.47})\n"
            "  Spacer(minLength: default)\n"
            "  AnyView\n"
            "    Image(systemName: timer)\n");
}

// A lookup that finds nothing fails with a message naming what it looked for and what is there.
TEST(ViewTest, TestLookupsNameWhatIsMissing) {
  Element tree =
      build(VStack({Text(verbatim, "a").font(Font::caption()), Image(systemName, "timer")}));
  // Starts non-null so the test can see a failed lookup clear it.
  const Element* element = &tree;
  const Modifier* modifier = nullptr;
  const Value* value = nullptr;
  auto failed = [](const ::testing::AssertionResult& result) {
    // Success maps to "(found)", so each expectation compares a message either way.
    return result ? std::string("(found)") : std::string(result.message());
  };
  EXPECT_EQ(failed(findElement(tree, "Rectangle", &element)),
            "no Rectangle element in the tree:\n" + tree.render());
  EXPECT_EQ(element, nullptr);
  EXPECT_EQ(failed(findText(tree, "b", &element)), "no text \"b\" in the tree; it shows \"a\"");
  ASSERT_TRUE(findText(tree, "a", &element));
  EXPECT_EQ(failed(findModifier(*element, "padding", &modifier)),
            "Text \"a\" has no padding modifier; its modifiers: font");
  EXPECT_EQ(modifier, nullptr);
  EXPECT_EQ(failed(findParameter(*element, "systemName", &value)),
            "Text \"a\" has no parameter \"systemName\"; its parameters: verbatim");
  // When the modifier is found but lacks the parameter, the element is named at the end. A font
  // from Font::caption() has no weight or design, so only textStyle is listed.
  EXPECT_EQ(
      failed(findParameter(*element, "font", "weight", &value)),
      "the font modifier has no parameter \"weight\"; its parameters: textStyle (on Text \"a\")");
  EXPECT_EQ(value, nullptr);
  // When the modifier itself is missing, its failure is answered as it is, without naming the
  // element at the end.
  EXPECT_EQ(failed(findParameter(*element, "frame", "width", &value)),
            "Text \"a\" has no frame modifier; its modifiers: font");
  ASSERT_TRUE(findParameter(*element, "font", "textStyle", &value));
  EXPECT_EQ(value->asString(), "caption");
  // The object is bound to the caption string before the call, so resetting value does not change
  // what is searched. A string has no members, and its text form appears in the message.
  EXPECT_EQ(failed(findMember(*value, "name", &value)), "no member \"name\" in caption");
}

}  // namespace
