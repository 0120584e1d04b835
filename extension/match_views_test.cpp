/*
 * Tests the match views and the match Dynamic Island by building them into element trees and
 * reading back element kinds, texts, fonts, frames and modifier parameters. The ExtensionTest
 * fixture supplies match(played, total, leaderboard) contexts titled Club Night and timer
 * contexts, plus readers such as fontOf and frameValue. drawActivity and drawSmall build a view in
 * a chosen colour scheme; drawIsland draws one island presentation at 360 by 160. Several tests
 * loop over small case tables, so each branch on the total, the scheme, the system version and the
 * activity family is checked with its own numbers.
 */
#include "extension/dynamic_islands.h"
#include "extension/test_support.h"

namespace {

using ui::Element;
using ui::Value;
using ui::testing::findElement;
using ui::testing::findMember;
using ui::testing::findParameter;
using ui::testing::findText;
using Entry = KourtAttributes::LeaderboardEntry;

// Defaults to the light scheme, so tests that never choose one still get a fixed icon and tint.
Element drawActivity(const KourtContext& context,
                     ui::ColorScheme colorScheme = ui::ColorScheme::light) {
  return ui::build(KourtActivityView{context}, ExtensionTest::scheme(colorScheme));
}

// The root column: the match block first, then the progress bar when there is a total.
const Element& rootColumn(const Element& tree) { return tree.children.at(0); }

// match(3, 8) has no leaderboard, so the block must be the compact row: aligned on the last text
// baseline, 50 high, with no ForEach, a 42-point icon and the compact fonts.
TEST_F(ExtensionTest, EmptyLeaderboardGivesTheCompactLayout) {
  Element tree = drawActivity(match(3, 8));
  const Element& block = rootColumn(tree).children.at(0);
  const Value* alignment;
  ASSERT_TRUE(findParameter(block, "alignment", &alignment));
  EXPECT_EQ(alignment->asString(), "lastTextBaseline");
  EXPECT_EQ(frameValue(block, "height"), 50);
  EXPECT_EQ(tree.find("ForEach"), nullptr);
  const Element *icon, *title, *rounds;
  ASSERT_TRUE(findElement(block, "Image", &icon));
  EXPECT_EQ(frameValue(*icon, "width"), 42);
  ASSERT_TRUE(findText(tree, "Club Night", &title));
  ASSERT_TRUE(findText(tree, "/8 rounds", &rounds));
  EXPECT_EQ(fontOf(*title), "headline/bold");
  const Value* factor;
  // minimumScaleFactor keeps its value under the parameter named factor.
  ASSERT_TRUE(findParameter(*title, "minimumScaleFactor", "factor", &factor));
  EXPECT_EQ(factor->asNumber(), 0.7);
  EXPECT_EQ(fontOf(*rounds), "title3/medium");
}

TEST_F(ExtensionTest, LeaderboardShowsAtMostFourRowsInListOrder) {
  // The points are out of order here, so a ranking by points would give different rows from a
  // ranking by position.
  std::vector<Entry> six{{"Cy", 3}, {"Ana", 9}, {"Bo", 7}, {"Di", 1}, {"Ed", 20}, {"Flo", 2}};
  Element tree = drawActivity(match(3, 8, six));
  const Element& block = rootColumn(tree).children.at(0);
  const Value* alignment;
  ASSERT_TRUE(findParameter(block, "alignment", &alignment));
  EXPECT_EQ(alignment->asString(), "top");
  EXPECT_EQ(frameValue(block, "height"), 100);
  const Element *icon, *title, *rounds;
  // The first Image in the tree is the header icon, 32 points wide in the full form.
  ASSERT_TRUE(findElement(tree, "Image", &icon));
  ASSERT_TRUE(findText(tree, "Club Night", &title));
  ASSERT_TRUE(findText(tree, "/8 rounds", &rounds));
  EXPECT_EQ(frameValue(*icon, "width"), 32);
  EXPECT_EQ(fontOf(*title), "subheadline/semibold");
  EXPECT_EQ(fontOf(*rounds), "headline/medium");

  const Element* rows;
  ASSERT_TRUE(findElement(tree, "ForEach", &rows));
  // Six entries are capped at four rows.
  ASSERT_EQ(rows->children.size(), 4u);
  std::vector<std::string> shown;
  for (const auto& row : rows->children) {
    for (const auto& text : row.texts()) shown.push_back(text);
  }
  // Ranked by position, not by points; the fifth and sixth entries are not shown.
  EXPECT_EQ(shown, (std::vector<std::string>{"1.", "Cy", "3p", "2.", "Ana", "9p", "3.", "Bo", "7p",
                                             "4.", "Di", "1p"}));
  // The first row's columns: position, name, spacer, points; position and points use a monospaced
  // design and the name keeps to one line.
  const Element& first = rows->children[0];
  EXPECT_EQ(fontOf(first.children[0]), "subheadline/medium");
  ASSERT_GE(first.children.size(), 4u);
  const Value *positionDesign, *lines, *pointsDesign;
  ASSERT_TRUE(findParameter(first.children[0], "font", "design", &positionDesign));
  ASSERT_TRUE(findParameter(first.children[1], "lineLimit", "lines", &lines));
  ASSERT_TRUE(findParameter(first.children[3], "font", "design", &pointsDesign));
  EXPECT_EQ(positionDesign->asString(), "monospaced");
  EXPECT_EQ(lines->asInteger(), 1);
  EXPECT_EQ(pointsDesign->asString(), "monospaced");
  // A single entry gives one row; fewer than four entries are not padded out.
  Element solo = drawActivity(match(3, 8, {{"Solo", 1}}));
  const Element* soloRows;
  ASSERT_TRUE(findElement(solo, "ForEach", &soloRows));
  EXPECT_EQ(soloRows->children.size(), 1u);
}

TEST_F(ExtensionTest, RoundsTextsFollowTheTotal) {
  struct Case {
    int64_t played, total;
    std::vector<std::string> rounds;  // texts after the title
    bool bar;
  };
  // Totals of 8 and 1 give the slash text and a bar; totals of 0 and -2 both count as unknown and
  // give the two-line label and no bar.
  for (const auto& c : std::vector<Case>{{3, 8, {"3", "/8 rounds"}, true},
                                         {0, 1, {"0", "/1 round"}, true},
                                         {3, 0, {"3", "rounds", "played"}, false},
                                         {3, -2, {"3", "rounds", "played"}, false}}) {
    Element tree = drawActivity(match(c.played, c.total));
    std::vector<std::string> texts = tree.texts();
    // The first text is the title; it is dropped so only the rounds texts are compared.
    texts.erase(texts.begin());
    EXPECT_EQ(texts, c.rounds) << c.total;
    EXPECT_EQ(tree.find("GeometryReader") != nullptr, c.bar) << c.total;
    // The bar, when present, is the root column's second child.
    EXPECT_EQ(rootColumn(tree).children.size(), c.bar ? 2u : 1u);
    if (!c.bar) {
      const Element* label;
      ASSERT_TRUE(findText(tree, "rounds", &label));
      EXPECT_EQ(fontOf(*label), "caption/medium");
      EXPECT_TRUE(isSecondary(*label));
    }
  }
}

TEST_F(ExtensionTest, ProgressFillIsTheShareOfTheWidthUnclamped) {
  struct Case {
    int64_t played, total;
    double share;
  };
  for (const auto& c :
       std::vector<Case>{{3, 8, 3.0 / 8}, {0, 1, 0}, {1, 1, 1}, {10, 8, 10.0 / 8}}) {
    Element tree = drawActivity(match(c.played, c.total));
    const Element* reader;
    ASSERT_TRUE(findElement(tree, "GeometryReader", &reader));
    const Value* readerWidth;
    ASSERT_TRUE(findParameter(*reader, "width", &readerWidth));
    double width = readerWidth->asNumber();
    EXPECT_GT(width, 0);
    EXPECT_EQ(frameValue(*reader, "height"), 12);
    auto bars = reader->findAll("Rectangle");
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(frameValue(*bars[0], "width"), width);
    EXPECT_EQ(colorName(*bars[0], "fill"), "gray@0.3");
    // Compared as doubles, since the view computes width * played / total while the test uses
    // width * share; 300 wide and 3 of 8 gives 112.5 both ways, but other widths can differ in the
    // last bit.
    EXPECT_DOUBLE_EQ(frameValue(*bars[1], "width"), width * c.share) << c.played << "/" << c.total;
    EXPECT_EQ(colorName(*bars[1], "fill"), "blue");
    const Value *shape, *cornerRadius;
    ASSERT_TRUE(findParameter(*bars[1], "clipShape", "shape", &shape));
    ASSERT_TRUE(findMember(*shape, "cornerRadius", &cornerRadius));
    EXPECT_EQ(cornerRadius->asNumber(), 6);
  }
}

// The match view and the timer view run through each scheme; both must pick the same icon and tint
// for it.
TEST_F(ExtensionTest, ColourSchemeChoosesIconAndTint) {
  struct Case {
    ui::ColorScheme scheme;
    std::string icon, tint;
  };
  for (const auto& c :
       std::vector<Case>{{ui::ColorScheme::dark, "KourtlyIconOnDark", "black@0.47"},
                         {ui::ColorScheme::light, "KourtlyIconOnLight", "white@0.83"}}) {
    for (const auto& tree : {drawActivity(match(1, 2), c.scheme),
                             ui::build(TimerActivityView{timer(60)}, scheme(c.scheme))}) {
      const Element& root = tree.children.at(0);
      EXPECT_EQ(colorName(root, "activityBackgroundTint"), c.tint);
      EXPECT_EQ(colorName(root, "activitySystemActionForegroundColor"), "gray");
      const Element* icon;
      ASSERT_TRUE(findElement(tree, "Image", &icon));
      const Value *name, *asset;
      ASSERT_TRUE(findParameter(*icon, "name", &name));
      ASSERT_TRUE(findParameter(*icon, "asset", &asset));
      EXPECT_EQ(name->asString(), c.icon);
      // The drawn image names its asset file under Assets with an svg extension.
      EXPECT_EQ(asset->asString(), "Assets/" + c.icon + ".svg");
    }
  }
}

TEST_F(ExtensionTest, LayoutIsChosenBySystemVersionAndFamily) {
  struct Case {
    std::string version;
    int family;  // an ActivityFamily value, also one the extension does not name
    std::vector<std::string> path;
  };
  for (const auto& c : std::vector<Case>{
           {"17.4", 0, {"KourtMainContentView", "KourtActivityView"}},
           {"17.4", 1, {"KourtMainContentView", "KourtActivityView"}},
           {"18.0",
            0,
            {"KourtMainContentView", "AnyView", "KourtMainContentInternalView",
             "KourtWatchActivityView"}},
           {"18.0",
            1,
            {"KourtMainContentView", "AnyView", "KourtMainContentInternalView",
             "KourtActivityView"}},
           {"26.0",
            7,
            {"KourtMainContentView", "AnyView", "KourtMainContentInternalView",
             "KourtActivityView"}},
       }) {
    setSystemVersion(c.version);
    ui::EnvironmentValues environment;
    // The family is set for 17.4 too, showing that the older path ignores it; family 7 stands for
    // a value the extension does not name.
    environment.set<widgetkit::ActivityFamilyKey>(static_cast<widgetkit::ActivityFamily>(c.family));
    Element tree = ui::build(KourtMainContentView{match(1, 2)}, environment);
    std::vector<std::string> path;
    // Follows the first child downward until as many kinds as the expected path have been
    // collected.
    for (const Element* e = &tree; path.size() < c.path.size(); e = &e->children.at(0)) {
      path.push_back(e->kind);
    }
    EXPECT_EQ(path, c.path) << c.version << " family " << c.family;
  }
}

Element drawSmall(const KourtContext& context,
                  ui::ColorScheme colorScheme = ui::ColorScheme::light) {
  return ui::build(KourtWatchActivityView{context}, ExtensionTest::scheme(colorScheme));
}

// match(0, 1) has a known total of 1, so the small view must show the singular word and the
// callout number pulled two points closer.
TEST_F(ExtensionTest, SmallViewShowsTitleAndOneRoundsLine) {
  Element known = drawSmall(match(0, 1));
  EXPECT_EQ(known.texts(), (std::vector<std::string>{"Club Night", "0", "/1 round"}));
  const Element *played, *rounds, *title;
  ASSERT_TRUE(findText(known, "0", &played));
  ASSERT_TRUE(findText(known, "/1 round", &rounds));
  ASSERT_TRUE(findText(known, "Club Night", &title));
  EXPECT_EQ(fontOf(*played), "callout/semibold");
  const Value *padding, *lines, *factor;
  ASSERT_TRUE(findParameter(*played, "padding", "length", &padding));
  EXPECT_EQ(padding->asNumber(), -2);
  EXPECT_EQ(fontOf(*rounds), "caption/medium");
  EXPECT_TRUE(isSecondary(*rounds));
  EXPECT_EQ(fontOf(*title), "footnote/semibold");
  ASSERT_TRUE(findParameter(*title, "lineLimit", "lines", &lines));
  ASSERT_TRUE(findParameter(*title, "minimumScaleFactor", "factor", &factor));
  EXPECT_EQ(lines->asInteger(), 1);
  EXPECT_EQ(factor->asNumber(), 0.5);
  // 5 of 4 shows both numbers as they are, with no clamping.
  EXPECT_EQ(drawSmall(match(5, 4)).texts(),
            (std::vector<std::string>{"Club Night", "5", "/4 rounds"}));

  Element unknown = drawSmall(match(3, 0));
  EXPECT_EQ(unknown.texts(), (std::vector<std::string>{"Club Night", "3", "rounds played"}));
  const Element* unknownPlayed;
  ASSERT_TRUE(findText(unknown, "3", &unknownPlayed));
  EXPECT_EQ(fontOf(*unknownPlayed), "caption/semibold");
  // With no total the number is caption-sized and carries no padding modifier at all.
  EXPECT_EQ(unknownPlayed->modifier("padding"), nullptr);

  // The same icon and tint in both schemes.
  Element dark = drawSmall(match(0, 1), ui::ColorScheme::dark);
  // The dark drawing must equal the light one, so the small view does not depend on the scheme.
  EXPECT_EQ(dark.toJSON(), known.toJSON());
  const Element& row = known.children.at(0);
  EXPECT_EQ(row.modifierNames(),
            (std::vector<std::string>{"frame", "padding", "activityBackgroundTint"}));
  const Value* tint;
  ASSERT_TRUE(findParameter(row, "activityBackgroundTint", "color", &tint));
  EXPECT_EQ(*tint, ui::Color::components(0.11, 0.11, 0.13, 1.0).value());
  const Element* icon;
  const Value* iconName;
  ASSERT_TRUE(findElement(known, "Image", &icon));
  ASSERT_TRUE(findParameter(*icon, "name", &iconName));
  EXPECT_EQ(iconName->asString(), "KourtlyIconOnLightSmall");
}

Element drawIsland(const KourtContext& context,
                   widgetkit::DynamicIsland::Presentation presentation) {
  // Drawn at 360 by 160 with a default environment.
  return matchDynamicIsland(context).draw(presentation, {}, {360, 160});
}

TEST_F(ExtensionTest, MatchIslandRegionsFollowTheTotal) {
  using P = widgetkit::DynamicIsland::Presentation;
  // With a total of 8, the expanded island must have three regions in leading, trailing, bottom
  // order, each at priority 0, and a ProgressView carrying the raw value and total.
  Element expanded = drawIsland(match(3, 8), P::expanded);
  ASSERT_EQ(expanded.children.size(), 3u);
  std::vector<std::string> positions;
  for (const auto& region : expanded.children) {
    const Value *position, *priority;
    ASSERT_TRUE(findParameter(region, "position", &position));
    ASSERT_TRUE(findParameter(region, "priority", &priority));
    positions.push_back(position->asString());
    EXPECT_EQ(priority->asNumber(), 0);
  }
  EXPECT_EQ(positions, (std::vector<std::string>{"leading", "trailing", "bottom"}));
  const Element *title, *played, *rounds, *bar;
  ASSERT_TRUE(findText(expanded, "Club Night", &title));
  EXPECT_EQ(fontOf(*title), "caption/medium");
  const Element& trailing = expanded.children[1];
  EXPECT_EQ(trailing.texts(), (std::vector<std::string>{"3", "/8 rounds"}));
  ASSERT_TRUE(findText(trailing, "3", &played));
  ASSERT_TRUE(findText(trailing, "/8 rounds", &rounds));
  EXPECT_EQ(fontOf(*played), "caption/bold");
  EXPECT_EQ(fontOf(*rounds), "caption2/medium");
  ASSERT_TRUE(findElement(expanded.children[2], "ProgressView", &bar));
  const Value *value, *total;
  ASSERT_TRUE(findParameter(*bar, "value", &value));
  ASSERT_TRUE(findParameter(*bar, "total", &total));
  EXPECT_EQ(value->asNumber(), 3);
  EXPECT_EQ(total->asNumber(), 8);

  EXPECT_EQ(drawIsland(match(0, 1), P::expanded).children[1].texts(),
            (std::vector<std::string>{"0", "/1 round"}));
  // 5 of 4 passes 5 straight to the ProgressView; clamping, if any, is left to it.
  Element over = drawIsland(match(5, 4), P::expanded);
  const Element* overBar;
  const Value* overValue;
  ASSERT_TRUE(findElement(over, "ProgressView", &overBar));
  ASSERT_TRUE(findParameter(*overBar, "value", &overValue));
  EXPECT_EQ(overValue->asNumber(), 5);

  Element noTotal = drawIsland(match(3, 0), P::expanded);
  EXPECT_EQ(noTotal.children[1].texts(), (std::vector<std::string>{"3", "rounds", "played"}));
  const Element *noTotalPlayed, *column;
  ASSERT_TRUE(findText(noTotal.children[1], "3", &noTotalPlayed));
  EXPECT_EQ(fontOf(*noTotalPlayed), "title2/bold");
  ASSERT_TRUE(findElement(noTotal.children[1], "VStack", &column));
  const Value* spacing;
  ASSERT_TRUE(findParameter(*column, "spacing", &spacing));
  EXPECT_EQ(spacing->asNumber(), -2);
  // With no total, the bottom region holds an EmptyView.
  EXPECT_EQ(noTotal.children[2].children.at(0).kind, "EmptyView");
}

TEST_F(ExtensionTest, MatchIslandCompactAndMinimalNeverChangeAndLinkFollowsTheUrl) {
  using P = widgetkit::DynamicIsland::Presentation;
  // A leaderboard, a zero total and the minimal presentation must all draw the same leading icon
  // as this one.
  Element leading = drawIsland(match(3, 8, {{"A", 1}}), P::compactLeading).children.at(0);
  EXPECT_EQ(leading.toJSON(), drawIsland(match(0, 0), P::compactLeading).children.at(0).toJSON());
  EXPECT_EQ(leading.toJSON(), drawIsland(match(3, 8), P::minimal).children.at(0).toJSON());
  const Value* name;
  ASSERT_TRUE(findParameter(leading, "name", &name));
  EXPECT_EQ(name->asString(), "KourtlyIconOnDark");
  EXPECT_EQ(leading.modifier("aspectRatio"), nullptr);  // stretched to the square
  EXPECT_EQ(frameValue(leading, "width"), 24);
  EXPECT_EQ(colorName(leading, "foregroundColor"), "blue");
  // The compact trailing slot is always empty for the match island.
  EXPECT_EQ(drawIsland(match(3, 8), P::compactTrailing).children.at(0).kind, "EmptyView");
  Element expanded = drawIsland(match(3, 8), P::expanded);
  const Element* icon;
  const Value* contentMode;
  // The expanded icon, unlike the compact one, keeps its proportions with a fit content mode.
  ASSERT_TRUE(findElement(expanded, "Image", &icon));
  ASSERT_TRUE(findParameter(*icon, "aspectRatio", "contentMode", &contentMode));
  EXPECT_EQ(contentMode->asString(), "fit");

  auto context = match(3, 8);
  auto link = matchDynamicIsland(context).link();
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(link->absoluteString(), "kourtly://match/1");
  context.state.widgetUrl = "";
  EXPECT_FALSE(matchDynamicIsland(context).link().has_value());
  EXPECT_FALSE(anyModifier(drawIsland(context, P::expanded), "widgetURL"));
}

// Changing start, end, URL or leaderboard must leave unchanged every drawing whose view does not
// read that field.
TEST_F(ExtensionTest, FieldsAViewDoesNotReadLeaveItsDrawingUnchanged) {
  using P = widgetkit::DynamicIsland::Presentation;
  auto base = match(3, 8, {{"Ana", 12}});
  auto changed = base;
  changed.state.startTime = now().addingTimeInterval(-86400);
  changed.state.endTime = now().addingTimeInterval(86400);
  changed.state.widgetUrl = "kourtly://elsewhere";
  EXPECT_EQ(drawActivity(changed).toJSON(), drawActivity(base).toJSON());
  EXPECT_EQ(drawSmall(changed).toJSON(), drawSmall(base).toJSON());
  // Only the small view is drawn again after the leaderboard change, since the full view does read
  // the leaderboard.
  changed.state.leaderboard = {{"Zed", 1}, {"Yu", 2}};
  EXPECT_EQ(drawSmall(changed).toJSON(), drawSmall(base).toJSON());
  // The URL is restored before the islands are compared, since the island links through it.
  changed.state.widgetUrl = base.state.widgetUrl;
  EXPECT_EQ(drawIsland(changed, P::expanded).toJSON(), drawIsland(base, P::expanded).toJSON());

  auto timerBase = timer(60);
  auto timerChanged = timerBase;
  // The full timer view draws no link, so a different URL must not change its drawing.
  timerChanged.state.widgetUrl = "kourtly://elsewhere";
  EXPECT_EQ(ui::build(TimerActivityView{timerChanged}).toJSON(),
            ui::build(TimerActivityView{timerBase}).toJSON());
}

}  // namespace
