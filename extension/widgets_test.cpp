#include "extension/widgets.h"

#include "extension/test_support.h"
#include "platform/foundation/json_coding.h"
#include "platform/widgetkit/draw_service.h"

namespace {

using widgetkit::ActivityFamily;

TEST_F(ExtensionTest, BundleListsBothWidgetsMatchFirst) {
  auto widgets = exportWidgets{}.body();
  ASSERT_EQ(widgets.size(), 2u);
  EXPECT_EQ(widgets[0].kind(), "KourtWidget");
  EXPECT_EQ(widgets[1].kind(), "TimerWidget");
}

TEST_F(ExtensionTest, SupplementalFamiliesFollowTheSystemVersion) {
  struct Case {
    std::string version;
    std::vector<ActivityFamily> match, timer;
  };
  for (const auto& c : std::vector<Case>{
           {"17.9.9", {}, {}},
           {"18.0", {ActivityFamily::small, ActivityFamily::medium}, {ActivityFamily::small}},
           {"26.0", {ActivityFamily::small, ActivityFamily::medium}, {ActivityFamily::small}}}) {
    setSystemVersion(c.version);
    EXPECT_EQ(KourtWidget{}.body().families(), c.match) << c.version;
    EXPECT_EQ(TimerWidget{}.body().families(), c.timer) << c.version;
  }
}

// The road the system takes: a coded content state, decoded and drawn by the bundle's service.
TEST_F(ExtensionTest, ContentPresentationsCarryNoLinkAndTimerShowsOneViewInEveryFamily) {
  widgetkit::DrawService service([] { return exportWidgets{}.body(); });
  auto coded = foundation::JSONEncoder().encode(match(3, 8, {{"Ana", 12}}).state);
  auto timerCoded = foundation::JSONEncoder().encode(timer(60).state);
  ASSERT_TRUE(coded.has_value() && timerCoded.has_value());
  for (const char* presentation : {"lockScreen", "small", "medium"}) {
    auto drawing =
        service.draw({.kind = "KourtWidget", .content = *coded, .presentation = presentation});
    ASSERT_TRUE(drawing.has_value()) << drawing.error().localizedDescription();
    EXPECT_EQ(drawing->tree.kind, "KourtMainContentView");
    EXPECT_TRUE(drawing->tree.modifiers.empty());
    EXPECT_FALSE(anyModifier(drawing->tree, "widgetURL"));
    EXPECT_FALSE(drawing->link.has_value());
  }
  for (const char* presentation : {"lockScreen", "small"}) {
    auto drawing =
        service.draw({.kind = "TimerWidget", .content = *timerCoded, .presentation = presentation});
    ASSERT_TRUE(drawing.has_value());
    EXPECT_EQ(drawing->tree.kind, "TimerActivityView") << presentation;
    EXPECT_FALSE(anyModifier(drawing->tree, "widgetURL"));
  }
  auto island =
      service.draw({.kind = "KourtWidget", .content = *coded, .presentation = "islandMinimal"});
  ASSERT_TRUE(island.has_value());
  EXPECT_EQ(island->link->absoluteString(), "kourtly://match/1");
  EXPECT_TRUE(anyModifier(island->tree, "widgetURL"));

  // Content of the other attributes type does not decode.
  auto wrong =
      service.draw({.kind = "KourtWidget", .content = *timerCoded, .presentation = "lockScreen"});
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().localizedDescription().rfind("the content does not decode: ", 0), 0u);
  // Below iOS 18 only the lock screen and the island are offered.
  auto old = service.draw(
      {.kind = "KourtWidget", .content = *coded, .presentation = "small", .osVersion = "17.0"});
  ASSERT_FALSE(old.has_value());
  EXPECT_EQ(old.error().localizedDescription(),
            "presentation \"small\" is not offered by KourtWidget on iOS 17.0.0");
  EXPECT_TRUE(service
                  .draw({.kind = "KourtWidget",
                         .content = *coded,
                         .presentation = "lockScreen",
                         .osVersion = "17.0"})
                  .has_value());
}

}  // namespace
