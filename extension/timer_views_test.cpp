#include "extension/dynamic_islands.h"
#include "extension/test_support.h"

namespace {

using ui::Element;
using P = widgetkit::DynamicIsland::Presentation;

Element countdown(double secondsLeft, ui::Font font = ui::Font::title2(),
                  ui::Font iconFont = ui::Font::title3()) {
  return ui::build(TimerCountdownView{ExtensionTest::now().addingTimeInterval(secondsLeft), font,
                                      ui::FontWeight::bold, iconFont});
}

TEST_F(ExtensionTest, CountdownRunsOnlyWhileTheEndIsStrictlyLater) {
  struct Case {
    double secondsLeft;
    std::string shown;
    bool running;
  };
  for (const auto& c : std::vector<Case>{{1, "0:01", true},
                                         {5400, "1:30:00", true},
                                         {0, "0:00", false},
                                         {-3 * 86400, "0:00", false}}) {
    Element row = countdown(c.secondsLeft).children.at(0);
    EXPECT_EQ(row.parameter("spacing")->asNumber(), 6);
    ASSERT_EQ(row.children.size(), 2u);
    const Element& text = row.children[0];
    EXPECT_EQ(text.text, c.shown) << c.secondsLeft;
    EXPECT_EQ(text.parameter("timerInterval") != nullptr, c.running);
    EXPECT_EQ(colorName(text, "foregroundColor"), c.running ? "none" : "orange");
    EXPECT_NE(text.modifier("monospacedDigit"), nullptr);
    EXPECT_EQ(fontOf(text), "title2/bold");
    // The symbol stays to the right, uncoloured, in both cases.
    const Element& symbol = row.children[1];
    EXPECT_EQ(symbol.parameter("systemName")->asString(), "timer");
    EXPECT_EQ(symbol.modifier("foregroundColor"), nullptr);
    EXPECT_EQ(fontOf(symbol), "title3/-");
    if (c.running) {
      EXPECT_EQ(text.parameter("showsHours")->asBool(), true);
      EXPECT_EQ(text.parameter("countsDown")->asBool(), true);
      EXPECT_EQ(text.parameter("timerInterval")->asList()[0].asNumber(), kNow);
    }
  }
  // The clock is read at each build: the same view shows "0:00" once its end has passed.
  TimerCountdownView view{now().addingTimeInterval(2), ui::Font::title3(), ui::FontWeight::bold,
                          ui::Font::caption()};
  EXPECT_EQ(ui::build(view).texts().at(0), "0:02");
  foundation::Clock::advanceForTesting(2);
  EXPECT_EQ(ui::build(view).texts().at(0), "0:00");
}

TEST_F(ExtensionTest, TimerLockScreenViewShowsNameRoundAndCountdown) {
  Element tree = ui::build(TimerActivityView{timer(90 * 60, 0)}, scheme(ui::ColorScheme::dark));
  EXPECT_EQ(tree.texts(), (std::vector<std::string>{"Winter Cup", "Round 0", "1:30:00"}));
  const Element* name = tree.findText("Winter Cup");
  EXPECT_EQ(fontOf(*name), "subheadline/semibold");
  EXPECT_EQ(name->modifier("lineLimit")->parameter("lines")->asInteger(), 1);
  EXPECT_EQ(name->modifier("minimumScaleFactor")->parameter("factor")->asNumber(), 0.7);
  EXPECT_EQ(fontOf(*tree.findText("Round 0")), "caption/-");
  EXPECT_TRUE(isSecondary(*tree.findText("Round 0")));
  const Element* countdownView = tree.find("TimerCountdownView");
  ASSERT_NE(countdownView, nullptr);
  EXPECT_EQ(fontOf(*countdownView->find("Image")), "title3/-");
  EXPECT_EQ(frameValue(*tree.find("Image"), "width"), 36);
  EXPECT_EQ(tree.find("Spacer")->parameter("minLength")->asString(), "default");

  auto ended = timer(-10, -4);
  ended.state.tournamentName = "";
  Element past = ui::build(TimerActivityView{ended});
  EXPECT_EQ(past.texts(), (std::vector<std::string>{"", "Round -4", "0:00"}));
  EXPECT_EQ(fontOf(*past.findText("0:00")), "title2/bold");
  EXPECT_EQ(colorName(*past.findText("0:00"), "foregroundColor"), "orange");
}

Element drawIsland(const TimerContext& context, P presentation) {
  return timerDynamicIsland(context).draw(presentation, {}, {360, 160});
}

TEST_F(ExtensionTest, TimerIslandCompactTrailingWidthRule) {
  const Element running = *drawIsland(timer(75), P::compactTrailing).find("Text");
  EXPECT_EQ(running.text, "1:15");
  EXPECT_EQ(frameValue(running, "width"), 48);
  EXPECT_EQ(fontOf(running), "caption/semibold");
  EXPECT_EQ(running.modifier("foregroundColor"), nullptr);

  for (double secondsLeft : {0.0, -600.0}) {
    const Element ended = *drawIsland(timer(secondsLeft), P::compactTrailing).find("Text");
    EXPECT_EQ(ended.text, "0:00");
    EXPECT_EQ(ended.modifier("frame"), nullptr);
    EXPECT_EQ(colorName(ended, "foregroundColor"), "orange");
    EXPECT_NE(ended.modifier("monospacedDigit"), nullptr);
  }
}

TEST_F(ExtensionTest, TimerIslandRegionsAndLink) {
  Element expanded = drawIsland(timer(-5, 4), P::expanded);
  ASSERT_EQ(expanded.children.size(), 3u);
  const Element& leading = expanded.children[0];
  const Element* name = leading.findText("Winter Cup");
  EXPECT_EQ(fontOf(*name), "caption/medium");
  EXPECT_EQ(name->modifier("lineLimit")->parameter("lines")->asInteger(), 1);
  EXPECT_EQ(name->modifier("minimumScaleFactor"), nullptr);  // cut off, never shrunk
  EXPECT_EQ(leading.find("Image")->modifier("aspectRatio")->parameter("contentMode")->asString(),
            "fit");
  EXPECT_EQ(expanded.children[1].texts(), (std::vector<std::string>{"Round 4"}));
  const Element& bottom = expanded.children[2];
  EXPECT_EQ(frameValue(bottom.children.at(0), "maxWidth"), ui::infinity);
  EXPECT_EQ(fontOf(*bottom.findText("0:00")), "title3/bold");
  EXPECT_EQ(colorName(*bottom.findText("0:00"), "foregroundColor"), "orange");
  EXPECT_EQ(fontOf(*bottom.find("Image")), "caption/-");

  Element compactLeading = drawIsland(timer(60), P::compactLeading).children.at(0);
  EXPECT_EQ(compactLeading.toJSON(),
            drawIsland(timer(-60, 9), P::compactLeading).children.at(0).toJSON());
  EXPECT_EQ(compactLeading.modifier("aspectRatio"), nullptr);
  EXPECT_EQ(frameValue(compactLeading, "height"), 24);
  Element minimal = drawIsland(timer(60), P::minimal).children.at(0);
  EXPECT_EQ(minimal.parameter("systemName")->asString(), "timer");
  EXPECT_EQ(colorName(minimal, "foregroundColor"), "orange");

  auto context = timer(60);
  EXPECT_EQ(timerDynamicIsland(context).link()->absoluteString(), "kourtly://timer/1");
  context.state.widgetUrl = "";
  EXPECT_FALSE(timerDynamicIsland(context).link().has_value());
}

}  // namespace
