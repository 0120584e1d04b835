/*
 * Tests the draw request server end to end through handle and serve, using a one-field note
 * attributes type and two widgets built on it. NoteWidget covers the content and island
 * presentations, the island's link and the small family, which it declares only from system
 * version 18. MomentWidget shows what a drawing sees of its environment next to the process's
 * clock and version, and uses a Meeting so that two drawings on two threads must overlap. Each
 * test starts from a device test folder whose osVersion setting is 26.0, the version a request is
 * drawn for when it names none.
 */
#include "platform/widgetkit/draw_request_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "platform/device/device.h"
#include "platform/device/test_support.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/process_info.h"
#include "platform/ui/elements.h"

namespace {

using Json = nlohmann::json;

// A one-field attributes type, enough to drive every road through the service.
struct NoteAttributes {
  static constexpr std::string_view activityTypeName = "NoteAttributes";
  struct ContentState {
    std::string note;
    enum class CodingKeys { note };
    foundation::ErrorOr<void> encode(foundation::Encoder& encoder) const {
      auto c = encoder.container<CodingKeys>();
      // The key's JSON name comes from stringValue below, so a request's content must be an object
      // with a "note" text.
      return c.encode(note, CodingKeys::note);
    }
    static foundation::ErrorOr<ContentState> decode(foundation::Decoder& decoder) {
      // TRY returns the decode error at once, so content {} with no "note" becomes the "content
      // does not decode" error line.
      auto c = TRY(decoder.container<CodingKeys>());
      return ContentState{TRY(c.decode<std::string>(CodingKeys::note))};
    }
  };
  // The attributes carry nothing: they encode no key and decode to a default value whatever the
  // decoder holds.
  enum class CodingKeys {};
  foundation::ErrorOr<void> encode(foundation::Encoder&) const { return {}; }
  static foundation::ErrorOr<NoteAttributes> decode(foundation::Decoder&) {
    return NoteAttributes{};
  }
};
// Gives the content state's only coding key its JSON name.
std::string_view stringValue(NoteAttributes::ContentState::CodingKeys) { return "note"; }

struct NoteWidget {
  std::string kind = "NoteWidget";
  widgetkit::ActivityConfiguration<NoteAttributes> body() const {
    using Context = widgetkit::ActivityViewContext<NoteAttributes>;
    widgetkit::ActivityConfiguration<NoteAttributes> configuration(
        [](const Context& context) {
          // The family comes from the drawing's environment, so the "small" presentation prefixes
          // the note, e.g. note "x" is drawn as "small x".
          bool small =
              *ui::Environment<widgetkit::ActivityFamilyKey>{} == widgetkit::ActivityFamily::small;
          return ui::Text(ui::verbatim, (small ? "small " : "") + context.state.note);
        },
        [](const Context& context) {
          using Region = widgetkit::DynamicIslandExpandedRegion;
          return widgetkit::DynamicIsland({Region(Region::Position::leading, 0,
                                                  ui::Text(ui::verbatim, context.state.note))},
                                          ui::Image(ui::systemName, "timer"), ui::EmptyView(),
                                          ui::EmptyView())
              .widgetURL(foundation::URL::make(context.state.note));
        });
    // Read in the environment the server sets before building the bundle, so a request with
    // osVersion "17.4" gets no small family and its "small" presentation is refused, while the
    // fixture's default 26.0 offers it.
    if (ui::EnvironmentValues::current().systemVersion() >=
        foundation::OperatingSystemVersion{18, 0, 0}) {
      return configuration.supplementalActivityFamilies({widgetkit::ActivityFamily::small});
    }
    return configuration;
  }
};

// Where two drawings meet inside their builders: each waits there until the other has arrived
// too, so both are under way at once. The wait is bounded only so that a drawing which waits for
// the other to end fails the test instead of hanging it; a passing run never waits it out.
class Meeting {
 public:
  // Whether the other drawing arrived while this one was waiting.
  bool arriveAndWait() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    // Waits at most 30 seconds for the count to reach 2. Once two drawings have arrived, every
    // later call returns true at once, which is why a third, lone request still shows "met".
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return arrived_ >= 2; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
};

// Draws what its drawing is made for: the system version and moment of the environment, a timer
// counting down to 5000 seconds after 1970 against that moment, and what the process's clock and
// version were meanwhile.
struct MomentWidget {
  std::string kind = "MomentWidget";
  Meeting* meeting;
  widgetkit::ActivityConfiguration<NoteAttributes> body() const {
    using Context = widgetkit::ActivityViewContext<NoteAttributes>;
    Meeting* at = meeting;
    return widgetkit::ActivityConfiguration<NoteAttributes>(
        [at](const Context& context) {
          // If the server drew one request at a time, the first drawing would wait out the bound
          // alone and show "alone", failing the test.
          bool met = at->arriveAndWait();
          const auto& environment = ui::EnvironmentValues::current();
          // Read from the process, not the environment, to show that a request's osVersion leaves
          // the process's version at the device's 26.0.
          auto process = foundation::ProcessInfo::processInfo().operatingSystemVersion();
          return ui::VStack(
              ui::HorizontalAlignment::leading, std::nullopt,
              {ui::Text(ui::verbatim, context.state.note),
               ui::Text(ui::verbatim, environment.systemVersion().text()),
               ui::Text(ui::TimerInterval{foundation::Date::fromTimeIntervalSince1970(0),
                                          foundation::Date::fromTimeIntervalSince1970(5000)}),
               ui::Text(ui::verbatim, met ? "met" : "alone"),
               ui::Text(ui::verbatim, std::to_string(static_cast<int64_t>(
                                          foundation::Clock::now().timeIntervalSince1970())) +
                                          " " + process.text())});
        },
        [](const Context&) {
          return widgetkit::DynamicIsland({}, ui::EmptyView(), ui::EmptyView(), ui::EmptyView());
        });
  }
};

class DrawRequestServerTest : public device::testing::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // Every test draws for 26.0 unless a request names its own osVersion or a test rewrites the
    // setting.
    setting("osVersion", "\"26.0\"");
  }
  Json answer(const std::string& line) { return answer(line, service_); }
  static Json answer(const std::string& line, const widgetkit::DrawRequestServer& service) {
    return Json::parse(service.handle(line));
  }

  widgetkit::DrawRequestServer service_{
      [] { return std::vector<widgetkit::Widget>{NoteWidget{}}; }};
};

TEST_F(DrawRequestServerTest, DrawsTheContentPresentationAndTheIslandWithItsLink) {
  Json lock =
      answer(R"({"kind":"NoteWidget","content":{"note":"hello"},"presentation":"lockScreen"})");
  EXPECT_EQ(lock["tree"]["kind"], "Text");
  EXPECT_EQ(lock["tree"]["text"], "hello");
  // Only island presentations add a "link" key, so the lock screen answer has none at all.
  EXPECT_FALSE(lock.contains("link"));
  EXPECT_NE(lock["rendering"].get<std::string>().find("\"hello\""), std::string::npos);

  // The content may also come as the coded text itself.
  Json small =
      answer(R"({"kind":"NoteWidget","content":"{\"note\":\"x\"}","presentation":"small"})");
  EXPECT_EQ(small["tree"]["text"], "small x");

  Json island = answer(
      R"({"kind":"NoteWidget","content":{"note":"kourtly://match/1"},"presentation":"islandExpanded"})");
  EXPECT_EQ(island["link"], "kourtly://match/1");
  // The island tree names its presentation "expanded" and holds the leading region as its first
  // child.
  EXPECT_EQ(island["tree"]["parameters"]["presentation"], "expanded");
  EXPECT_EQ(island["tree"]["children"][0]["parameters"]["position"], "leading");
  Json noLink = answer(
      R"({"kind":"NoteWidget","content":{"note":""},"presentation":"islandCompactLeading"})");
  EXPECT_TRUE(noLink["link"].is_null());
  EXPECT_EQ(noLink["tree"]["children"][0]["parameters"]["systemName"], "timer");
}

TEST_F(DrawRequestServerTest, BadRequestsAnswerOneErrorKey) {
  const char* good = R"("content":{"note":"n"},"presentation":"lockScreen")";
  struct Case {
    std::string line;
    std::string error;
  };
  // Each bad line must answer an object with the single key "error", whose text starts with the
  // expected reason; prefixes allow reasons that carry the decoder's own words.
  for (
      const auto& c : std::vector<Case>{
          {"{not json", "the request is not valid JSON"},
          {"", "the request is not valid JSON"},
          {std::string("{\"kind\":\"NoteWidget\",") + good + "}" + std::string(1, '\0'),
           "the request is not valid JSON"},
          {"[1]", "the request is not a JSON object"},
          {std::string("{") + good + "}", "\"kind\" must be a text"},
          {std::string(R"({"kind":"Nope",)") + good + "}", "unknown kind \"Nope\""},
          {R"({"kind":"NoteWidget","content":{},"presentation":"lockScreen"})",
           "the content does not decode: "},
          {R"({"kind":"NoteWidget","content":{"note":"n"},"presentation":"sideways"})",
           "unknown presentation \"sideways\""},
          {std::string(R"({"kind":"NoteWidget","colorScheme":"blue",)") + good + "}",
           "\"colorScheme\" must be \"light\" or \"dark\""},
          {std::string(R"({"kind":"NoteWidget","osVersion":"x",)") + good + "}",
           "\"osVersion\" must be a version text such as \"18.0\""},
          {R"({"kind":"NoteWidget","content":{"note":"n"},"presentation":"small","osVersion":"17.4"})",
           "presentation \"small\" is not offered by NoteWidget on iOS 17.4.0"},
      }) {
    Json a = answer(c.line);
    ASSERT_EQ(a.size(), 1u) << c.line;
    EXPECT_EQ(a["error"].get<std::string>().substr(0, c.error.size()), c.error) << c.line;
  }
}

// A setting that breaks while the extension runs is the request's error line; once mended, the
// next request is drawn.
TEST_F(DrawRequestServerTest, ABrokenSettingIsAnErrorLineNamingFileAndKey) {
  const std::string line =
      R"({"kind":"NoteWidget","content":{"note":"n"},"presentation":"lockScreen"})";
  const std::string file = (deviceFolder() / "device.json").string();
  struct Case {
    const char* key;
    const char* broken;
    const char* mended;
  };
  const Case cases[] = {{"screenWidth", "\"wide\"", "430"},
                        {"screenWidth", "-1", "430"},
                        {"osVersion", "\"eighteen\"", "\"26.0\""},
                        {"osVersion", "18", "\"26.0\""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.broken);
    // The server reads the device's screen width on every request, and its version whenever the
    // request gives none, so a setting broken between requests shows up in the very next answer.
    ASSERT_TRUE(device::Device::current().writeSettingForTesting(c.key, c.broken));
    Json a = answer(line);
    ASSERT_TRUE(a.contains("error")) << a.dump();
    EXPECT_EQ(a.size(), 1u) << a.dump();
    // rfind at position 0 checks that the error starts with the settings file's path and the
    // broken key.
    EXPECT_EQ(
        a["error"].get<std::string>().rfind("device settings " + file + ": \"" + c.key + "\"", 0),
        0u)
        << a.dump();
    ASSERT_TRUE(device::Device::current().writeSettingForTesting(c.key, c.mended));
    // After mending, the same service draws again, showing that a broken setting leaves nothing
    // behind.
    EXPECT_EQ(answer(line)["tree"]["text"], "n");
  }
}

TEST_F(DrawRequestServerTest, OverridesLastForOneRequestOnly) {
  foundation::Clock::fixForTesting(foundation::Date::fromTimeIntervalSince1970(500));
  Json a = answer(
      R"({"kind":"NoteWidget","content":{"note":"n"},"presentation":"medium","osVersion":"18.0","now":1000})");
  EXPECT_EQ(a["tree"]["text"], "n");
  // The request's "now" of 1000 went only into the drawing's environment; the fixed process clock
  // still reads 500.
  EXPECT_EQ(foundation::Clock::now().timeIntervalSince1970(), 500);
  EXPECT_EQ(device::Device::current().directory(), deviceFolder().string());
  // The request's osVersion of 18.0 did not replace the process's version, which stays at the
  // device's 26.0.
  EXPECT_EQ(foundation::ProcessInfo::processInfo().operatingSystemVersion().majorVersion, 26);
  foundation::Clock::useSystemClockForTesting();
}

// Two requests made for different moments and system versions, drawn on two threads at once:
// each answer is drawn for its own request, and the process's clock and version stay as they are.
TEST_F(DrawRequestServerTest, DrawingsRunSideBySideEachForItsOwnRequest) {
  foundation::Clock::fixForTesting(foundation::Date::fromTimeIntervalSince1970(500));
  Meeting meeting;
  // The bundle is made afresh for each request, so every MomentWidget shares this one Meeting.
  widgetkit::DrawRequestServer service(
      [&meeting] { return std::vector<widgetkit::Widget>{MomentWidget{.meeting = &meeting}}; });
  struct Case {
    std::string line;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {R"({"kind":"MomentWidget","content":{"note":"a"},"presentation":"lockScreen","osVersion":"17.4","now":1000})",
       {"a", "17.4.0", "1:06:40", "met", "500 26.0.0"}},
      {R"({"kind":"MomentWidget","content":{"note":"b"},"presentation":"lockScreen","osVersion":"18.0.1","now":2000})",
       {"b", "18.0.1", "50:00", "met", "500 26.0.0"}},
  };
  std::string answers[2];
  std::thread first([&] { answers[0] = service.handle(cases[0].line); });
  std::thread second([&] { answers[1] = service.handle(cases[1].line); });
  first.join();
  second.join();
  for (int i = 0; i < 2; ++i) {
    Json a = Json::parse(answers[i]);
    ASSERT_TRUE(a.contains("tree")) << a.dump();
    std::vector<std::string> shown;
    for (const auto& child : a["tree"]["children"]) shown.push_back(child["text"]);
    EXPECT_EQ(shown, cases[i].shown) << cases[i].line;
  }
  // A request that names neither is drawn for the process's clock and the device's version.
  Json plain = answer(
      R"({"kind":"MomentWidget","content":{"note":"c"},"presentation":"lockScreen"})", service);
  std::vector<std::string> shown;
  for (const auto& child : plain["tree"]["children"]) shown.push_back(child["text"]);
  // With no "now", the moment is the fixed process clock, 500, so the timer shows 5000 - 500 =
  // 4500 s, i.e. 1:15:00; with no osVersion, the device's 26.0 is used.
  EXPECT_EQ(shown, (std::vector<std::string>{"c", "26.0.0", "1:15:00", "met", "500 26.0.0"}));
  foundation::Clock::useSystemClockForTesting();
}

TEST_F(DrawRequestServerTest, ServesEveryLineAndGoesOnAfterBadOnes) {
  std::istringstream in(
      "{\"kind\":\"NoteWidget\",\"content\":{\"note\":\"a\"},\"presentation\":\"lockScreen\"}\n"
      "garbage\n"
      "{\"kind\":\"NoteWidget\",\"content\":{\"note\":\"b\"},\"presentation\":\"lockScreen\"}\n");
  std::ostringstream out;
  // serve answers every input line with exactly one output line, so the answers match the requests
  // one for one.
  service_.serve(in, out);
  std::istringstream lines(out.str());
  std::vector<Json> answers;
  for (std::string line; std::getline(lines, line);) answers.push_back(Json::parse(line));
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0]["tree"]["text"], "a");
  // The garbage line is answered with an error, and serving goes on to the next line.
  EXPECT_TRUE(answers[1].contains("error"));
  EXPECT_EQ(answers[2]["tree"]["text"], "b");
}

TEST_F(DrawRequestServerTest, HostileLinesGetAnErrorAndTheNextLineIsAnswered) {
  const std::string good =
      R"({"kind":"NoteWidget","content":{"note":"a"},"presentation":"lockScreen"})";
  const std::string tooDeep = "the request is nested more than 64 levels deep";
  const std::string tooLong = "the request is longer than 4194304 bytes";
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  struct Case {
    const char* name;
    std::string line;
    std::string error;  // empty: drawn
  };
  const Case cases[] = {
      {"content nested 100,000 deep",
       R"({"kind":"NoteWidget","presentation":"lockScreen","content":{"note":"a","x":)" +
           nested(100'000) + "}}",
       tooDeep},
      {"coded content nested 100,000 deep",
       R"({"kind":"NoteWidget","presentation":"lockScreen","content":")" + nested(100'000) + "\"}",
       tooDeep},
      {"a line of 10 MB of [", std::string(10'000'000, '['), tooLong},
      {"nesting at the bound",
       R"({"kind":"NoteWidget","presentation":"lockScreen","content":{"note":"a","x":)" +
           nested(62) + "}}",
       ""},
      {"brackets inside texts do not nest",
       R"({"kind":"NoteWidget","presentation":"lockScreen","content":{"note":")" +
           std::string(1000, '[') + R"(\"")" + "}}",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.line + "\n" + good + "\n");
    std::ostringstream out;
    service_.serve(in, out);
    std::istringstream lines(out.str());
    std::vector<Json> answers;
    for (std::string line; std::getline(lines, line);) answers.push_back(Json::parse(line));
    ASSERT_EQ(answers.size(), 2u);
    if (c.error.empty()) {
      EXPECT_FALSE(answers[0].contains("error")) << answers[0].dump().substr(0, 200);
    } else {
      EXPECT_EQ(answers[0], Json({{"error", c.error}}));
    }
    // The good line after each hostile one is always drawn, so no bad line stops the service.
    EXPECT_EQ(answers[1]["tree"]["text"], "a");
  }
  // A line just within the bound is read whole.
  std::string padded = R"({"kind":"NoteWidget","presentation":"lockScreen","content":{"note":")";
  padded +=
      std::string(widgetkit::DrawRequestServer::kMaxLineLength - padded.size() - 3, 'n') + "\"}}";
  ASSERT_EQ(padded.size(), widgetkit::DrawRequestServer::kMaxLineLength);
  EXPECT_FALSE(answer(padded).contains("error"));
  // One more byte makes the line longer than the bound, so handle refuses it before parsing.
  EXPECT_EQ(answer(padded + " ")["error"], tooLong);
}

}  // namespace
