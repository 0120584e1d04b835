#include "extension/dynamic_islands.h"
#include "extension/test_support.h"

namespace {

using ui::Element;
using Entry = KourtAttributes::LeaderboardEntry;

Element drawActivity(const KourtContext& context,
                     ui::ColorScheme colorScheme = ui::ColorScheme::light) {
  return ui::build(KourtActivityView{context}, ExtensionTest::scheme(colorScheme));
}

// The root column: the match block first, then the progress bar when there is a total.
const Element& rootColumn(const Element& tree) { return tree.children.at(0); }

TEST_F(ExtensionTest, EmptyLeaderboardGivesTheCompactLayout) {
  Element tree = drawActivity(match(3, 8));
  const Element& block = rootColumn(tree).children.at(0);
  EXPECT_EQ(block.parameter("alignment")->asString(), "lastTextBaseline");
  EXPECT_EQ(frameValue(block, "height"), 50);
  EXPECT_EQ(tree.find("ForEach"), nullptr);
  const Element* icon = block.find("Image");
  EXPECT_EQ(frameValue(*icon, "width"), 42);
  EXPECT_EQ(fontOf(*tree.findText("Club Night")), "headline/bold");
  EXPECT_EQ(
      tree.findText("Club Night")->modifier("minimumScaleFactor")->parameter("factor")->asNumber(),
      0.7);
  EXPECT_EQ(fontOf(*tree.findText("/8 rounds")), "title3/medium");
}

TEST_F(ExtensionTest, LeaderboardShowsAtMostFourRowsInListOrder) {
  std::vector<Entry> six{{"Cy", 3}, {"Ana", 9}, {"Bo", 7}, {"Di", 1}, {"Ed", 20}, {"Flo", 2}};
  Element tree = drawActivity(match(3, 8, six));
  const Element& block = rootColumn(tree).children.at(0);
  EXPECT_EQ(block.parameter("alignment")->asString(), "top");
  EXPECT_EQ(frameValue(block, "height"), 100);
  EXPECT_EQ(frameValue(*tree.find("Image"), "width"), 32);
  EXPECT_EQ(fontOf(*tree.findText("Club Night")), "subheadline/semibold");
  EXPECT_EQ(fontOf(*tree.findText("/8 rounds")), "headline/medium");

  const Element* rows = tree.find("ForEach");
  ASSERT_EQ(rows->children.size(), 4u);
  std::vector<std::string> shown;
  for (const auto& row : rows->children) {
    for (const auto& text : row.texts()) shown.push_back(text);
  }
  // Ranked by position, not by points; the fifth and sixth entries are not shown.
  EXPECT_EQ(shown, (std::vector<std::string>{"1.", "Cy", "3p", "2.", "Ana", "9p", "3.", "Bo", "7p",
                                             "4.", "Di", "1p"}));
  const Element& first = rows->children[0];
  EXPECT_EQ(fontOf(first.children[0]), "subheadline/medium");
  EXPECT_EQ(first.children[0].modifier("font")->parameter("design")->asString(), "monospaced");
  EXPECT_EQ(first.children[1].modifier("lineLimit")->parameter("lines")->asInteger(), 1);
  EXPECT_EQ(first.children[3].modifier("font")->parameter("design")->asString(), "monospaced");
  EXPECT_EQ(drawActivity(match(3, 8, {{"Solo", 1}})).find("ForEach")->children.size(), 1u);
}

TEST_F(ExtensionTest, RoundsTextsFollowTheTotal) {
  struct Case {
    int64_t played, total;
    std::vector<std::string> rounds;  // texts after the title
    bool bar;
  };
  for (const auto& c : std::vector<Case>{{3, 8, {"3", "/8 rounds"}, true},
                                         {0, 1, {"0", "/1 round"}, true},
                                         {3, 0, {"3", "rounds", "played"}, false},
                                         {3, -2, {"3", "rounds", "played"}, false}}) {
    Element tree = drawActivity(match(c.played, c.total));
    std::vector<std::string> texts = tree.texts();
    texts.erase(texts.begin());
    EXPECT_EQ(texts, c.rounds) << c.total;
    EXPECT_EQ(tree.find("GeometryReader") != nullptr, c.bar) << c.total;
    EXPECT_EQ(rootColumn(tree).children.size(), c.bar ? 2u : 1u);
    if (!c.bar) {
      const Element* label = tree.findText("rounds");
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
    const Element* reader = tree.find("GeometryReader");
    ASSERT_NE(reader, nullptr);
    double width = reader->parameter("width")->asNumber();
    EXPECT_GT(width, 0);
    EXPECT_EQ(frameValue(*reader, "height"), 12);
    auto bars = reader->findAll("Rectangle");
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(frameValue(*bars[0], "width"), width);
    EXPECT_EQ(colorName(*bars[0], "fill"), "gray@0.3");
    EXPECT_DOUBLE_EQ(frameValue(*bars[1], "width"), width * c.share) << c.played << "/" << c.total;
    EXPECT_EQ(colorName(*bars[1], "fill"), "blue");
    EXPECT_EQ(
        bars[1]->modifier("clipShape")->parameter("shape")->member("cornerRadius")->asNumber(), 6);
  }
}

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
      const Element* icon = tree.find("Image");
      EXPECT_EQ(icon->parameter("name")->asString(), c.icon);
      EXPECT_EQ(icon->parameter("asset")->asString(), "Assets/" + c.icon + ".svg");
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
    environment.set<widgetkit::ActivityFamilyKey>(static_cast<widgetkit::ActivityFamily>(c.family));
    Element tree = ui::build(KourtMainContentView{match(1, 2)}, environment);
    std::vector<std::string> path;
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

TEST_F(ExtensionTest, SmallViewShowsTitleAndOneRoundsLine) {
  Element known = drawSmall(match(0, 1));
  EXPECT_EQ(known.texts(), (std::vector<std::string>{"Club Night", "0", "/1 round"}));
  const Element* played = known.findText("0");
  EXPECT_EQ(fontOf(*played), "callout/semibold");
  EXPECT_EQ(played->modifier("padding")->parameter("length")->asNumber(), -2);
  EXPECT_EQ(fontOf(*known.findText("/1 round")), "caption/medium");
  EXPECT_TRUE(isSecondary(*known.findText("/1 round")));
  const Element* title = known.findText("Club Night");
  EXPECT_EQ(fontOf(*title), "footnote/semibold");
  EXPECT_EQ(title->modifier("lineLimit")->parameter("lines")->asInteger(), 1);
  EXPECT_EQ(title->modifier("minimumScaleFactor")->parameter("factor")->asNumber(), 0.5);
  EXPECT_EQ(drawSmall(match(5, 4)).texts(),
            (std::vector<std::string>{"Club Night", "5", "/4 rounds"}));

  Element unknown = drawSmall(match(3, 0));
  EXPECT_EQ(unknown.texts(), (std::vector<std::string>{"Club Night", "3", "rounds played"}));
  EXPECT_EQ(fontOf(*unknown.findText("3")), "caption/semibold");
  EXPECT_EQ(unknown.findText("3")->modifier("padding"), nullptr);

  // The same icon and tint in both schemes.
  Element dark = drawSmall(match(0, 1), ui::ColorScheme::dark);
  EXPECT_EQ(dark.toJSON(), known.toJSON());
  const Element& row = known.children.at(0);
  EXPECT_EQ(row.modifierNames(),
            (std::vector<std::string>{"frame", "padding", "activityBackgroundTint"}));
  const ui::Value& tint = *row.modifier("activityBackgroundTint")->parameter("color");
  EXPECT_EQ(tint, ui::Color::components(0.11, 0.11, 0.13, 1.0).value());
  EXPECT_EQ(known.find("Image")->parameter("name")->asString(), "KourtlyIconOnLightSmall");
}

Element drawIsland(const KourtContext& context,
                   widgetkit::DynamicIsland::Presentation presentation) {
  return matchDynamicIsland(context).draw(presentation, {}, {360, 160});
}

TEST_F(ExtensionTest, MatchIslandRegionsFollowTheTotal) {
  using P = widgetkit::DynamicIsland::Presentation;
  Element expanded = drawIsland(match(3, 8), P::expanded);
  ASSERT_EQ(expanded.children.size(), 3u);
  std::vector<std::string> positions;
  for (const auto& region : expanded.children) {
    positions.push_back(region.parameter("position")->asString());
    EXPECT_EQ(region.parameter("priority")->asNumber(), 0);
  }
  EXPECT_EQ(positions, (std::vector<std::string>{"leading", "trailing", "bottom"}));
  EXPECT_EQ(fontOf(*expanded.findText("Club Night")), "caption/medium");
  const Element& trailing = expanded.children[1];
  EXPECT_EQ(trailing.texts(), (std::vector<std::string>{"3", "/8 rounds"}));
  EXPECT_EQ(fontOf(*trailing.findText("3")), "caption/bold");
  EXPECT_EQ(fontOf(*trailing.findText("/8 rounds")), "caption2/medium");
  const Element* bar = expanded.children[2].find("ProgressView");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->parameter("value")->asNumber(), 3);
  EXPECT_EQ(bar->parameter("total")->asNumber(), 8);

  EXPECT_EQ(drawIsland(match(0, 1), P::expanded).children[1].texts(),
            (std::vector<std::string>{"0", "/1 round"}));
  Element over = drawIsland(match(5, 4), P::expanded);
  EXPECT_EQ(over.find("ProgressView")->parameter("value")->asNumber(), 5);

  Element noTotal = drawIsland(match(3, 0), P::expanded);
  EXPECT_EQ(noTotal.children[1].texts(), (std::vector<std::string>{"3", "rounds", "played"}));
  EXPECT_EQ(fontOf(*noTotal.children[1].findText("3")), "title2/bold");
  const Element* column = noTotal.children[1].find("VStack");
  EXPECT_EQ(column->parameter("spacing")->asNumber(), -2);
  EXPECT_EQ(noTotal.children[2].children.at(0).kind, "EmptyView");
}

TEST_F(ExtensionTest, MatchIslandCompactAndMinimalNeverChangeAndLinkFollowsTheUrl) {
  using P = widgetkit::DynamicIsland::Presentation;
  Element leading = drawIsland(match(3, 8, {{"A", 1}}), P::compactLeading).children.at(0);
  EXPECT_EQ(leading.toJSON(), drawIsland(match(0, 0), P::compactLeading).children.at(0).toJSON());
  EXPECT_EQ(leading.toJSON(), drawIsland(match(3, 8), P::minimal).children.at(0).toJSON());
  EXPECT_EQ(leading.parameter("name")->asString(), "KourtlyIconOnDark");
  EXPECT_EQ(leading.modifier("aspectRatio"), nullptr);  // stretched to the square
  EXPECT_EQ(frameValue(leading, "width"), 24);
  EXPECT_EQ(colorName(leading, "foregroundColor"), "blue");
  EXPECT_EQ(drawIsland(match(3, 8), P::compactTrailing).children.at(0).kind, "EmptyView");
  Element expanded = drawIsland(match(3, 8), P::expanded);
  EXPECT_EQ(expanded.find("Image")->modifier("aspectRatio")->parameter("contentMode")->asString(),
            "fit");

  auto context = match(3, 8);
  EXPECT_EQ(matchDynamicIsland(context).link()->absoluteString(), "kourtly://match/1");
  context.state.widgetUrl = "";
  EXPECT_FALSE(matchDynamicIsland(context).link().has_value());
  EXPECT_FALSE(anyModifier(drawIsland(context, P::expanded), "widgetURL"));
}

TEST_F(ExtensionTest, FieldsAViewDoesNotReadLeaveItsDrawingUnchanged) {
  using P = widgetkit::DynamicIsland::Presentation;
  auto base = match(3, 8, {{"Ana", 12}});
  auto changed = base;
  changed.state.startTime = now().addingTimeInterval(-86400);
  changed.state.endTime = now().addingTimeInterval(86400);
  changed.state.widgetUrl = "kourtly://elsewhere";
  EXPECT_EQ(drawActivity(changed).toJSON(), drawActivity(base).toJSON());
  EXPECT_EQ(drawSmall(changed).toJSON(), drawSmall(base).toJSON());
  changed.state.leaderboard = {{"Zed", 1}, {"Yu", 2}};
  EXPECT_EQ(drawSmall(changed).toJSON(), drawSmall(base).toJSON());
  changed.state.widgetUrl = base.state.widgetUrl;
  EXPECT_EQ(drawIsland(changed, P::expanded).toJSON(), drawIsland(base, P::expanded).toJSON());

  auto timerBase = timer(60);
  auto timerChanged = timerBase;
  timerChanged.state.widgetUrl = "kourtly://elsewhere";
  EXPECT_EQ(ui::build(TimerActivityView{timerChanged}).toJSON(),
            ui::build(TimerActivityView{timerBase}).toJSON());
}

}  // namespace
