/*
 * Checks the extension's widget bundle from several sides: the bundle's order and attributes
 * types, that Info.json lists the same kinds, and that supplemental families follow the system
 * version. It also checks how a DrawRequestServer built on the bundle decodes coded content states
 * and draws them per presentation. The last test draws from two threads at once. It shows that
 * each drawing takes its moment and system version from its own request rather than from the
 * process.
 */
#include "extension/widgets.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "extension/test_support.h"
#include "platform/foundation/json_coding.h"
#include "platform/foundation/process_info.h"
#include "platform/widgetkit/draw_request_server.h"

namespace {

using widgetkit::ActivityFamily;

// The "WidgetKinds" list of the extension's Info.json.
struct WidgetKinds {
  // One entry of the list: a widget kind and the attributes type it draws.
  struct Kind {
    std::string kind;
    std::string attributesType;
    enum class CodingKeys { kind, attributesType };
    static foundation::ErrorOr<Kind> decode(foundation::Decoder& decoder) {
      auto c = TRY(decoder.container<CodingKeys>());
      Kind k;
      // TRY hands any decoding error straight back, so a missing or mistyped key in one entry
      // fails the whole decode.
      k.kind = TRY(c.decode<std::string>(CodingKeys::kind));
      k.attributesType = TRY(c.decode<std::string>(CodingKeys::attributesType));
      return k;
    }
  };
  std::vector<Kind> kinds;
  enum class CodingKeys { WidgetKinds };
  static foundation::ErrorOr<WidgetKinds> decode(foundation::Decoder& decoder) {
    auto c = TRY(decoder.container<CodingKeys>());
    // The entries keep the file's order, and the Info.json test compares them in order against the
    // bundle.
    return WidgetKinds{TRY(c.decode<std::vector<Kind>>(CodingKeys::WidgetKinds))};
  }
};
// Maps each coding key to the JSON key the decoder looks up; any key other than kind reads as
// attributesType.
std::string_view stringValue(WidgetKinds::Kind::CodingKeys key) {
  return key == WidgetKinds::Kind::CodingKeys::kind ? "kind" : "attributesType";
}
// The top level has only one key, so every value maps to the same name.
std::string_view stringValue(WidgetKinds::CodingKeys) { return "WidgetKinds"; }

TEST_F(ExtensionTest, BundleListsBothWidgetsMatchFirst) {
  auto widgets = exportWidgets{}.body();
  // ASSERT stops the test here if the size differs, so the indexed reads below never run past the
  // end.
  ASSERT_EQ(widgets.size(), 2u);
  EXPECT_EQ(widgets[0].kind(), "KourtWidget");
  EXPECT_EQ(widgets[0].attributesType(), "KourtAttributes");
  EXPECT_EQ(widgets[1].kind(), "TimerWidget");
  EXPECT_EQ(widgets[1].attributesType(), "TimerAttributes");
}

// The live-activity service learns from Info.json which kind draws an attributes type: it must
// list exactly the bundle's widgets.
TEST_F(ExtensionTest, InfoJsonListsEveryWidgetKindWithItsAttributesType) {
  // The file is read from the folder that KOURTLY_EXTENSION_SOURCE_DIR names, so the test checks
  // the Info.json kept beside the sources.
  std::ifstream in(std::filesystem::path(KOURTLY_EXTENSION_SOURCE_DIR) / "Info.json");
  std::stringstream text;
  text << in.rdbuf();
  auto info = foundation::JSONDecoder().decode<WidgetKinds>(text.str());
  // On a decode failure the decoder's debug description is printed and the comparison is skipped.
  ASSERT_TRUE(info.has_value()) << info.error().debugDescription();
  // The pairs of kind and attributes type from the file and from the bundle. Comparing the two
  // vectors checks count, content and order together.
  std::vector<std::pair<std::string, std::string>> listed, bundled;
  for (const auto& widget : info->kinds) listed.emplace_back(widget.kind, widget.attributesType);
  for (const auto& widget : exportWidgets{}.body()) {
    bundled.emplace_back(widget.kind(), widget.attributesType());
  }
  EXPECT_EQ(listed, bundled);
}

TEST_F(ExtensionTest, SupplementalFamiliesFollowTheSystemVersion) {
  struct Case {
    std::string version;
    std::vector<ActivityFamily> match, timer;
  };
  // 17.9.9 is just below 18 and gets no families, 18.0 is the first version with them, and 26.0
  // checks that they stay.
  for (const auto& c : std::vector<Case>{
           {"17.9.9", {}, {}},
           {"18.0", {ActivityFamily::small, ActivityFamily::medium}, {ActivityFamily::small}},
           {"26.0", {ActivityFamily::small, ActivityFamily::medium}, {ActivityFamily::small}}}) {
    // body() is called after each setSystemVersion, because a configuration decides its families
    // when it is built.
    setSystemVersion(c.version);
    EXPECT_EQ(KourtWidget{}.body().families(), c.match) << c.version;
    EXPECT_EQ(TimerWidget{}.body().families(), c.timer) << c.version;
  }
}

// The road the system takes: a coded content state, decoded and drawn by the bundle's service.
TEST_F(ExtensionTest, ContentPresentationsCarryNoLinkAndTimerShowsOneViewInEveryFamily) {
  // The server is given a maker for the bundle and is asked to draw by kind name, as the system
  // would be.
  widgetkit::DrawRequestServer service([] { return exportWidgets{}.body(); });
  // Only the encoded content state is sent to the server, the way the service receives it.
  auto coded = foundation::JSONEncoder().encode(match(3, 8, {{"Ana", 12}}).state);
  auto timerCoded = foundation::JSONEncoder().encode(timer(60).state);
  ASSERT_TRUE(coded.has_value() && timerCoded.has_value());
  // The lock screen and both supplemental families draw the bare main view with no modifier, so no
  // link is attached there.
  for (const char* presentation : {"lockScreen", "small", "medium"}) {
    auto drawing =
        service.draw({.kind = "KourtWidget", .content = *coded, .presentation = presentation});
    ASSERT_TRUE(drawing.has_value()) << drawing.error().localizedDescription();
    EXPECT_EQ(drawing->tree.kind, "KourtMainContentView");
    EXPECT_TRUE(drawing->tree.modifiers.empty());
    EXPECT_FALSE(anyModifier(drawing->tree, "widgetURL"));
    EXPECT_FALSE(drawing->link.has_value());
  }
  // Medium is not tried here, because the timer widget offers only the small family.
  for (const char* presentation : {"lockScreen", "small"}) {
    auto drawing =
        service.draw({.kind = "TimerWidget", .content = *timerCoded, .presentation = presentation});
    ASSERT_TRUE(drawing.has_value());
    EXPECT_EQ(drawing->tree.kind, "TimerActivityView") << presentation;
    EXPECT_FALSE(anyModifier(drawing->tree, "widgetURL"));
  }
  // Only the minimal island presentation carries the match's widgetURL, and the drawing reports
  // that same URL as its link.
  auto island =
      service.draw({.kind = "KourtWidget", .content = *coded, .presentation = "islandMinimal"});
  ASSERT_TRUE(island.has_value());
  EXPECT_EQ(island->link->absoluteString(), "kourtly://match/1");
  EXPECT_TRUE(anyModifier(island->tree, "widgetURL"));

  // Content of the other attributes type does not decode.
  auto wrong =
      service.draw({.kind = "KourtWidget", .content = *timerCoded, .presentation = "lockScreen"});
  ASSERT_FALSE(wrong.has_value());
  // rfind at position 0 checks only that the message starts with this prefix; the decoder's detail
  // after it is not fixed.
  EXPECT_EQ(wrong.error().localizedDescription().rfind("the content does not decode: ", 0), 0u);
  // Below iOS 18 only the lock screen and the island are offered.
  auto old = service.draw(
      {.kind = "KourtWidget", .content = *coded, .presentation = "small", .osVersion = "17.0"});
  // The refusal names the kind and the version written out in three parts, and the lock screen
  // still draws on the same version.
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

// The views read the moment and the system version of the request they are drawn for, not the
// process's: two threads draw requests made for different ones at once, each as its own.
TEST_F(ExtensionTest, EachDrawingIsMadeForItsOwnMomentAndSystemVersion) {
  widgetkit::DrawRequestServer service([] { return exportWidgets{}.body(); });
  auto matchCoded = foundation::JSONEncoder().encode(match(3, 8).state);
  auto timerCoded = foundation::JSONEncoder().encode(timer(3600).state);
  ASSERT_TRUE(matchCoded.has_value() && timerCoded.has_value());
  struct Case {
    std::string osVersion;
    double secondsAfterNow;
    // What the match content shows below KourtMainContentView, and the countdown shown.
    std::string matchContent;
    std::string countdown;
  };
  // The two moments are 2000 seconds apart. 43:20 and 10:00 are 2600 and 600 seconds, so a drawing
  // that read the other thread's or the process's moment would show a different countdown.
  const Case cases[] = {{"17.4", 1000, "KourtActivityView", "43:20"},
                        {"18.0", 3000, "AnyView", "10:00"}};
  // Each thread writes only its own vector, so the two need no lock; both are checked after the
  // joins.
  std::vector<std::string> failures[2];
  auto drawAll = [&](int which) {
    const Case& c = cases[which];
    auto& failed = failures[which];
    // Twenty rounds per thread give the two threads many chances to overlap.
    for (int round = 0; round < 20; ++round) {
      // osVersion and nowSince1970 are set once and kept while kind, content and presentation
      // change, so every draw in the round uses this case's values.
      widgetkit::DrawRequest request{.osVersion = c.osVersion,
                                     .nowSince1970 = kNow + c.secondsAfterNow};
      request.kind = "KourtWidget";
      request.content = *matchCoded;
      request.presentation = "lockScreen";
      auto lock = service.draw(request);
      // A failed draw counts as a failure, and so does a wrong first child below
      // KourtMainContentView.
      if (!lock || lock->tree.children.at(0).kind != c.matchContent) {
        failed.push_back("match content on " + c.osVersion);
      }
      request.kind = "TimerWidget";
      request.content = *timerCoded;
      for (const char* presentation : {"lockScreen", "islandExpanded", "islandCompactTrailing"}) {
        request.presentation = presentation;
        auto drawing = service.draw(request);
        // A failed drawing yields no texts, so it is recorded as a missing countdown instead of
        // stopping the thread.
        auto texts = drawing ? drawing->tree.texts() : std::vector<std::string>{};
        if (std::find(texts.begin(), texts.end(), c.countdown) == texts.end()) {
          failed.push_back(std::string("countdown of ") + presentation + " on " + c.osVersion);
        }
      }
      request.presentation = "small";
      // The small family must draw on 18.0 and be refused on 17.4; any other answer is recorded.
      if (service.draw(request).has_value() != (c.osVersion != "17.4")) {
        failed.push_back("small family on " + c.osVersion);
      }
    }
  };
  std::thread first(drawAll, 0);
  std::thread second(drawAll, 1);
  first.join();
  second.join();
  EXPECT_EQ(failures[0], std::vector<std::string>{});
  EXPECT_EQ(failures[1], std::vector<std::string>{});
  // Meanwhile the process kept its own clock and version.
  EXPECT_EQ(foundation::Clock::now().timeIntervalSince1970(), kNow);
  EXPECT_EQ(foundation::ProcessInfo::processInfo().operatingSystemVersion().text(), "26.0.0");
}

}  // namespace
