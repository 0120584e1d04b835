/*
 * Tests the round timer's countdown, lock-screen view and Dynamic Island drawings against
 * ExtensionTest's fixed clock. Each view is built into an element tree, and the fonts, colours,
 * frames, parameters and texts are checked on the elements found in it. The tests cover the
 * boundary where the countdown ends, the ended state's orange "0:00", and the island's link taken
 * from widgetUrl.
 */
#include "extension/dynamic_islands.h"
#include "extension/test_support.h"

namespace {

using ui::Element;
using ui::Value;
using ui::testing::findElement;
using ui::testing::findParameter;
using ui::testing::findText;
using P = widgetkit::DynamicIsland::Presentation;

// The end lies secondsLeft after kNow. The defaults mirror the lock-screen view's fonts: title2
// bold for the text and title3 for the symbol.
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
  // 1 s shows "0:01". 5400 s shows "1:30:00" because hours are on. 0 s is already ended because
  // the end must be strictly later. Three days in the past is also ended.
  for (const auto& c : std::vector<Case>{{1, "0:01", true},
                                         {5400, "1:30:00", true},
                                         {0, "0:00", false},
                                         {-3 * 86400, "0:00", false}}) {
    // The built countdown wraps its HStack; the row is that first child.
    Element row = countdown(c.secondsLeft).children.at(0);
    const Value* spacing;
    ASSERT_TRUE(findParameter(row, "spacing", &spacing));
    EXPECT_EQ(spacing->asNumber(), 6);
    ASSERT_EQ(row.children.size(), 2u);
    const Element& text = row.children[0];
    EXPECT_EQ(text.text, c.shown) << c.secondsLeft;
    // The timerInterval parameter is present only while the timer runs.
    EXPECT_EQ(text.parameter("timerInterval") != nullptr, c.running);
    EXPECT_EQ(colorName(text, "foregroundColor"), c.running ? "none" : "orange");
    EXPECT_NE(text.modifier("monospacedDigit"), nullptr);
    EXPECT_EQ(fontOf(text), "title2/bold");
    // The symbol stays to the right, uncoloured, in both cases.
    const Element& symbol = row.children[1];
    const Value* systemName;
    ASSERT_TRUE(findParameter(symbol, "systemName", &systemName));
    EXPECT_EQ(systemName->asString(), "timer");
    EXPECT_EQ(symbol.modifier("foregroundColor"), nullptr);
    EXPECT_EQ(fontOf(symbol), "title3/-");
    if (c.running) {
      const Value *showsHours, *countsDown, *interval;
      ASSERT_TRUE(findParameter(text, "showsHours", &showsHours));
      ASSERT_TRUE(findParameter(text, "countsDown", &countsDown));
      ASSERT_TRUE(findParameter(text, "timerInterval", &interval));
      EXPECT_EQ(showsHours->asBool(), true);
      EXPECT_EQ(countsDown->asBool(), true);
      // The interval starts at the build's own date, which is the fixed kNow.
      EXPECT_EQ(interval->asList().at(0).asNumber(), kNow);
    }
  }
  // The clock is read at each build: the same view shows "0:00" once its end has passed.
  TimerCountdownView view{now().addingTimeInterval(2), ui::Font::title3(), ui::FontWeight::bold,
                          ui::Font::caption()};
  EXPECT_EQ(ui::build(view).texts().at(0), "0:02");
  // After 2 s the end equals the clock's date, so the strict comparison ends the timer.
  foundation::Clock::advanceForTesting(2);
  EXPECT_EQ(ui::build(view).texts().at(0), "0:00");
}

TEST_F(ExtensionTest, TimerLockScreenViewShowsNameRoundAndCountdown) {
  // 90 * 60 = 5400 s left, so the countdown reads "1:30:00". Round 0 checks that a zero round
  // number is still shown.
  Element tree = ui::build(TimerActivityView{timer(90 * 60, 0)}, scheme(ui::ColorScheme::dark));
  EXPECT_EQ(tree.texts(), (std::vector<std::string>{"Winter Cup", "Round 0", "1:30:00"}));
  const Element *name, *round, *countdownView, *symbol, *icon, *spacer;
  ASSERT_TRUE(findText(tree, "Winter Cup", &name));
  ASSERT_TRUE(findText(tree, "Round 0", &round));
  EXPECT_EQ(fontOf(*name), "subheadline/semibold");
  const Value *lines, *factor, *minLength;
  // This overload looks up a parameter inside the named modifier.
  ASSERT_TRUE(findParameter(*name, "lineLimit", "lines", &lines));
  ASSERT_TRUE(findParameter(*name, "minimumScaleFactor", "factor", &factor));
  EXPECT_EQ(lines->asInteger(), 1);
  EXPECT_EQ(factor->asNumber(), 0.7);
  EXPECT_EQ(fontOf(*round), "caption/-");
  EXPECT_TRUE(isSecondary(*round));
  ASSERT_TRUE(findElement(tree, "TimerCountdownView", &countdownView));
  ASSERT_TRUE(findElement(*countdownView, "Image", &symbol));
  EXPECT_EQ(fontOf(*symbol), "title3/-");
  // The icon comes before the countdown in the row, so the first Image found is the icon and not
  // the timer symbol.
  ASSERT_TRUE(findElement(tree, "Image", &icon));
  EXPECT_EQ(frameValue(*icon, "width"), 36);
  ASSERT_TRUE(findElement(tree, "Spacer", &spacer));
  ASSERT_TRUE(findParameter(*spacer, "minLength", &minLength));
  // A Spacer given no length reports "default".
  EXPECT_EQ(minLength->asString(), "default");

  // A negative round and an empty name are shown as they are: "Round -4" and an empty text.
  auto ended = timer(-10, -4);
  ended.state.tournamentName = "";
  Element past = ui::build(TimerActivityView{ended});
  EXPECT_EQ(past.texts(), (std::vector<std::string>{"", "Round -4", "0:00"}));
  const Element* pastCountdown;
  ASSERT_TRUE(findText(past, "0:00", &pastCountdown));
  EXPECT_EQ(fontOf(*pastCountdown), "title2/bold");
  EXPECT_EQ(colorName(*pastCountdown, "foregroundColor"), "orange");
}

Element drawIsland(const TimerContext& context, P presentation) {
  // Draws with an empty environment at a size of 360 by 160.
  return timerDynamicIsland(context).draw(presentation, {}, {360, 160});
}

TEST_F(ExtensionTest, TimerIslandCompactTrailingWidthRule) {
  // 75 s left shows "1:15" in a frame 48 wide; the ended cases below have no frame at all.
  Element runningIsland = drawIsland(timer(75), P::compactTrailing);
  const Element* runningText;
  ASSERT_TRUE(findElement(runningIsland, "Text", &runningText));
  const Element& running = *runningText;
  EXPECT_EQ(running.text, "1:15");
  EXPECT_EQ(frameValue(running, "width"), 48);
  EXPECT_EQ(fontOf(running), "caption/semibold");
  EXPECT_EQ(running.modifier("foregroundColor"), nullptr);

  for (double secondsLeft : {0.0, -600.0}) {
    Element endedIsland = drawIsland(timer(secondsLeft), P::compactTrailing);
    const Element* endedText;
    ASSERT_TRUE(findElement(endedIsland, "Text", &endedText));
    const Element& ended = *endedText;
    EXPECT_EQ(ended.text, "0:00");
    EXPECT_EQ(ended.modifier("frame"), nullptr);
    EXPECT_EQ(colorName(ended, "foregroundColor"), "orange");
    EXPECT_NE(ended.modifier("monospacedDigit"), nullptr);
  }
}

TEST_F(ExtensionTest, TimerIslandRegionsAndLink) {
  // An ended timer in round 4, so the bottom region shows the orange "0:00".
  Element expanded = drawIsland(timer(-5, 4), P::expanded);
  ASSERT_EQ(expanded.children.size(), 3u);
  const Element& leading = expanded.children[0];
  const Element *name, *icon;
  ASSERT_TRUE(findText(leading, "Winter Cup", &name));
  EXPECT_EQ(fontOf(*name), "caption/medium");
  const Value *lines, *contentMode;
  ASSERT_TRUE(findParameter(*name, "lineLimit", "lines", &lines));
  EXPECT_EQ(lines->asInteger(), 1);
  EXPECT_EQ(name->modifier("minimumScaleFactor"), nullptr);  // cut off, never shrunk
  ASSERT_TRUE(findElement(leading, "Image", &icon));
  ASSERT_TRUE(findParameter(*icon, "aspectRatio", "contentMode", &contentMode));
  EXPECT_EQ(contentMode->asString(), "fit");
  EXPECT_EQ(expanded.children[1].texts(), (std::vector<std::string>{"Round 4"}));
  const Element& bottom = expanded.children[2];
  // The bottom region's first child is stretched to the full available width.
  EXPECT_EQ(frameValue(bottom.children.at(0), "maxWidth"), ui::infinity);
  const Element *bottomCountdown, *bottomSymbol;
  ASSERT_TRUE(findText(bottom, "0:00", &bottomCountdown));
  ASSERT_TRUE(findElement(bottom, "Image", &bottomSymbol));
  EXPECT_EQ(fontOf(*bottomCountdown), "title3/bold");
  EXPECT_EQ(colorName(*bottomCountdown, "foregroundColor"), "orange");
  EXPECT_EQ(fontOf(*bottomSymbol), "caption/-");

  // The compact leading drawing matches between a running timer and an ended one in another round,
  // so it depends on neither state.
  Element compactLeading = drawIsland(timer(60), P::compactLeading).children.at(0);
  EXPECT_EQ(compactLeading.toJSON(),
            drawIsland(timer(-60, 9), P::compactLeading).children.at(0).toJSON());
  EXPECT_EQ(compactLeading.modifier("aspectRatio"), nullptr);
  EXPECT_EQ(frameValue(compactLeading, "height"), 24);
  Element minimal = drawIsland(timer(60), P::minimal).children.at(0);
  const Value* minimalSymbol;
  ASSERT_TRUE(findParameter(minimal, "systemName", &minimalSymbol));
  EXPECT_EQ(minimalSymbol->asString(), "timer");
  EXPECT_EQ(colorName(minimal, "foregroundColor"), "orange");

  auto context = timer(60);
  // The link comes from widgetUrl; an empty URL gives no link at all.
  auto link = timerDynamicIsland(context).link();
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(link->absoluteString(), "kourtly://timer/1");
  context.state.widgetUrl = "";
  EXPECT_FALSE(timerDynamicIsland(context).link().has_value());
}

}  // namespace
