#include <gtest/gtest.h>

#include <limits>

#include "platform/foundation/clock.h"
#include "platform/ui/elements.h"

namespace {

using namespace ui;

struct SchemeView {
  Environment<ColorSchemeKey> colorScheme;
  View body() const { return Text(verbatim, *colorScheme == ColorScheme::dark ? "dark" : "light"); }
};

struct Outer {
  View body() const { return VStack({SchemeView{}, View(SchemeView{}).padding(4)}); }
};

TEST(ViewTest, CustomViewsAreNamedAndReadTheEnvironmentOfTheirBuild) {
  EnvironmentValues dark;
  dark.setColorScheme(ColorScheme::dark);
  Element tree = build(Outer{}, dark);
  EXPECT_EQ(tree.kind, "Outer");
  ASSERT_EQ(tree.findAll("SchemeView").size(), 2u);
  EXPECT_EQ(tree.texts(), (std::vector<std::string>{"dark", "dark"}));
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
  EXPECT_EQ(e.modifierNames(),
            (std::vector<std::string>{"font", "foregroundStyle", "padding", "padding"}));
  EXPECT_EQ(e.modifier("font")->parameter("weight")->asString(), "medium");
  auto paddings = e.modifiersNamed("padding");
  EXPECT_EQ(paddings[0]->parameter("edges")->asString(), "trailing");
  EXPECT_EQ(paddings[0]->parameter("length")->asNumber(), -2);
  EXPECT_EQ(paddings[1]->parameter("length")->asString(), "standard");
}

TEST(ViewTest, LocalisableTextShowsItsFormatWithArgumentsWhenUntranslated) {
  struct Case {
    std::string key;
    std::vector<foundation::FormatArgument> arguments;
    std::string shown;
  };
  for (const auto& c : std::vector<Case>{{"%lldp", {int64_t{12}}, "12p"},
                                         {"/%lld %@", {int64_t{8}, "rounds"}, "/8 rounds"},
                                         {"%lld.", {int64_t{1}}, "1."},
                                         {"rounds played", {}, "rounds played"}}) {
    Element e = build(Text(c.key, c.arguments));
    EXPECT_EQ(e.text, c.shown) << c.key;
    EXPECT_EQ(e.parameter("key")->asString(), c.key);
    EXPECT_EQ(e.parameter("arguments")->asList().size(), c.arguments.size());
  }
}

TEST(ViewTest, TimerTextShowsTheTimeLeftAtBuildTime) {
  auto start = foundation::Date::fromTimeIntervalSince1970(1'000'000);
  foundation::Clock::fixForTesting(start);
  EXPECT_EQ(build(Text(TimerInterval{start, start.addingTimeInterval(5400)})).text, "1:30:00");
  EXPECT_EQ(build(Text(TimerInterval{start, start.addingTimeInterval(1)})).text, "0:01");
  EXPECT_EQ(build(Text(TimerInterval{start, start.addingTimeInterval(0.2)})).text, "0:01");
  EXPECT_EQ(
      build(Text(TimerInterval{start, start.addingTimeInterval(5400)}, {.showsHours = false})).text,
      "90:00");
  foundation::Clock::advanceForTesting(60);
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
      {1.8e308, nullptr},
  };
  for (const auto& [seconds, shown] : cases) {
    std::string text = timerText(seconds, true);
    EXPECT_EQ(text.find('-'), std::string::npos) << seconds << " " << text;
    if (shown) EXPECT_EQ(text, shown) << seconds;
  }
  std::string largest = timerText(std::numeric_limits<double>::max(), true);
  EXPECT_GT(largest.size(), 300u);
  EXPECT_EQ(largest.substr(largest.size() - 6), ":26:08") << largest;
  EXPECT_EQ(timerText(1e19, false), "166666666666666656:40");
}

TEST(ViewTest, GeometryReaderLearnsTheSizeLeftByPaddingAndFrames) {
  View bar = GeometryReader([](const GeometryProxy& g) {
               return Rectangle().frame({.width = g.size.width / 2, .height = 12});
             }).frame({.height = 12});
  Element tree = build(VStack({bar}).padding(), {}, Size{300, 200});
  const Element* reader = tree.find("GeometryReader");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->parameter("width")->asNumber(), 300 - 32);
  EXPECT_EQ(reader->parameter("height")->asNumber(), 12);
  EXPECT_EQ(reader->find("Rectangle")->modifier("frame")->parameter("width")->asNumber(), 134);
}

TEST(ViewTest, ForEachMarksEachRowWithItsIndex) {
  Element e = build(ForEach(3, [](int64_t i) { return Text("%lld.", {i + 1}); }));
  ASSERT_EQ(e.children.size(), 3u);
  EXPECT_EQ(e.children[2].modifier("id")->parameter("id")->asInteger(), 2);
  EXPECT_EQ(e.texts(), (std::vector<std::string>{"1.", "2.", "3."}));
  EXPECT_TRUE(build(ForEach(-1, [](int64_t) { return View(); })).children.empty());
}

TEST(ViewTest, JsonAndTextRenderingCarryKindsTextsAndModifiers) {
  Element e = build(HStack(VerticalAlignment::center, 6,
                           {Text(verbatim, "a \"q\"").foregroundColor(Color::black().opacity(0.47)),
                            Spacer(), AnyView(Image(systemName, "timer"))})
                        .frame({.maxWidth = infinity}));
  EXPECT_EQ(
      e.toJSON(),
      R"({"kind":"HStack","parameters":{"alignment":"center","spacing":6},)"
      R"("modifiers":[{"name":"frame","parameters":{"maxWidth":"infinity","alignment":"center"}}],)"
      R"("children":[{"kind":"Text","parameters":{"verbatim":"a \"q\""},"text":"a \"q\"",)"
      R"("modifiers":[{"name":"foregroundColor","parameters":{"color":{"name":"black","opacity":0.47}}}]},)"
      R"({"kind":"Spacer","parameters":{"minLength":"default"}},)"
      R"({"kind":"AnyView","children":[{"kind":"Image","parameters":{"systemName":"timer"}}]}]})");
  EXPECT_EQ(e.render(),
            "HStack(alignment: center, spacing: 6) .frame(maxWidth: infinity, alignment: center)\n"
            "  Text(verbatim: \"a \\\"q\\\"\") \"a \\\"q\\\"\" .foregroundColor(color: {name: "
            "black, opacity: 0.47})\n"
            "  Spacer(minLength: default)\n"
            "  AnyView\n"
            "    Image(systemName: timer)\n");
}

}  // namespace
