#include "platform/widgetkit/draw_request_server.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "platform/device/device.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/diagnostics.h"
#include "platform/foundation/json_text.h"

namespace widgetkit {
namespace {

using Json = nlohmann::ordered_json;

// Answers are dumped with invalid text replaced rather than thrown on.
std::string dumpAnswer(const Json& answer) {
  return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string errorLine(const std::string& why) { return dumpAnswer(Json{{"error", why}}); }

// Whether the JSON text nests arrays and objects more than `limit` levels deep. Brackets inside
// strings do not count; the text need not be valid JSON.
bool nestsDeeperThan(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

std::string tooDeepError() {
  return "the request is nested more than " + std::to_string(DrawRequestServer::kMaxNestingDepth) +
         " levels deep";
}

std::string tooLongError() {
  return "the request is longer than " + std::to_string(DrawRequestServer::kMaxLineLength) +
         " bytes";
}

// Reads one line into `line`, without its end. A line longer than `limit` bytes is read to its
// end and dropped: `line` is then cleared and `tooLong` set. False at the end of the input.
bool readLine(std::istream& in, std::string& line, size_t limit, bool& tooLong) {
  line.clear();
  tooLong = false;
  std::streambuf* buffer = in.rdbuf();
  bool readAny = false;
  for (;;) {
    int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      return readAny;
    }
    readAny = true;
    if (c == '\n') return true;
    if (tooLong) continue;
    if (line.size() >= limit) {
      tooLong = true;
      line.clear();
      line.shrink_to_fit();
      continue;
    }
    line.push_back(static_cast<char>(c));
  }
}

// The size the platform offers each presentation, in points.
ui::Size proposalFor(const Presentation& presentation, double screenWidth) {
  using Place = Presentation::Place;
  switch (presentation.place) {
    case Place::islandExpanded:
      return {screenWidth - 24, 160};
    case Place::islandCompactLeading:
    case Place::islandCompactTrailing:
      return {62, 36};
    case Place::islandMinimal:
      return {36, 36};
    case Place::content:
      break;
  }
  if (presentation.family == ActivityFamily::small) return {170, 84};
  return {screenWidth - 16, 160};
}

foundation::Error drawError(std::string why) {
  return foundation::Error(kWidgetKitErrorDomain, WidgetKitError::cannotDraw, std::move(why));
}

}  // namespace

foundation::ErrorOr<Drawing> DrawRequestServer::draw(const DrawRequest& request) const {
  const Presentation* presentation = activitykit::presentationNamed(request.presentation);
  if (!presentation) return drawError("unknown presentation \"" + request.presentation + "\"");
  // The drawing is made for the request's system version and moment, else for the device's
  // version and the process clock, read once so that every view of the drawing sees the same
  // moment. Both travel in the drawing's environment, never in the process's clock or version.
  ui::EnvironmentValues environment;
  environment.setColorScheme(request.colorScheme);
  if (request.osVersion) {
    auto requested = foundation::OperatingSystemVersion::parse(*request.osVersion);
    if (!requested) return drawError("\"osVersion\" must be a version text such as \"18.0\"");
    environment.setSystemVersion(*requested);
  } else {
    // The device's version, read for this request: one that broke while the extension runs is
    // the request's error, never a version guessed.
    auto deviceVersion = device::Device::current().osVersion();
    if (!deviceVersion) return drawError(deviceVersion.error().localizedDescription());
    environment.setSystemVersion(*deviceVersion);
  }
  environment.setDate(request.nowSince1970
                          ? foundation::Date::fromTimeIntervalSince1970(*request.nowSince1970)
                          : foundation::Clock::now());
  // The bundle and the widgets' configurations are made in that environment, as their views
  // are built in it: what they read of it (the system version) is the request's.
  ui::detail::EnvironmentScope scope(environment);

  std::vector<Widget> widgets = bundle_();
  const Widget* widget = nullptr;
  for (const auto& w : widgets) {
    if (w.kind() == request.kind) widget = &w;
  }
  if (!widget) return drawError("unknown kind \"" + request.kind + "\"");

  WidgetConfiguration configuration = widget->configuration();
  auto systemVersion = environment.systemVersion();
  if (presentation->minimumSystemVersion) {
    // The small family is offered only where the widget declares it; the medium one wherever
    // the system offers the families.
    const auto& declared = configuration.supplementalActivityFamilies();
    bool offered = systemVersion >= *presentation->minimumSystemVersion;
    if (offered && presentation->family == ActivityFamily::small) {
      offered =
          std::find(declared.begin(), declared.end(), ActivityFamily::small) != declared.end();
    }
    if (!offered) {
      return drawError("presentation \"" + request.presentation + "\" is not offered by " +
                       request.kind + " on iOS " + systemVersion.text());
    }
  }

  auto screenWidth = device::Device::current().screenWidth();
  if (!screenWidth) return drawError(screenWidth.error().localizedDescription());
  auto drawing = configuration.draw(request.content, *presentation, environment,
                                    proposalFor(*presentation, *screenWidth));
  if (!drawing) {
    return drawError("the content does not decode: " + drawing.error().localizedDescription());
  }
  return drawing;
}

std::string DrawRequestServer::handle(std::string_view line) const {
  if (line.size() > kMaxLineLength) return errorLine(tooLongError());
  // The parsed tree is walked recursively (the content is written out again as text), so its
  // depth is bounded before anything is built from it.
  if (nestsDeeperThan(line, kMaxNestingDepth)) return errorLine(tooDeepError());
  Json json = foundation::parseJSONText<Json>(line);
  if (json.is_discarded()) return errorLine("the request is not valid JSON");
  if (!json.is_object()) return errorLine("the request is not a JSON object");

  DrawRequest request;
  auto text = [&](const char* key) -> const Json* {
    auto it = json.find(key);
    return it != json.end() && it->is_string() ? &*it : nullptr;
  };
  if (!text("kind")) return errorLine("\"kind\" must be a text");
  request.kind = text("kind")->get<std::string>();
  if (!text("presentation")) return errorLine("\"presentation\" must be a text");
  request.presentation = text("presentation")->get<std::string>();
  if (auto it = json.find("colorScheme"); it != json.end()) {
    if (*it == "dark") {
      request.colorScheme = ui::ColorScheme::dark;
    } else if (*it != "light") {
      return errorLine("\"colorScheme\" must be \"light\" or \"dark\"");
    }
  }
  if (auto it = json.find("now"); it != json.end()) {
    if (!it->is_number()) return errorLine("\"now\" must be a number of seconds since 1970");
    request.nowSince1970 = it->get<double>();
  }
  if (auto it = json.find("osVersion"); it != json.end()) {
    if (!it->is_string()) return errorLine("\"osVersion\" must be a version text such as \"18.0\"");
    request.osVersion = it->get<std::string>();
  }
  auto content = json.find("content");
  if (content == json.end()) return errorLine("\"content\" is missing");
  // The content is the coded state itself, or its JSON text as the service stores it.
  request.content = content->is_string() ? content->get<std::string>() : content->dump();
  if (content->is_string() && nestsDeeperThan(request.content, kMaxNestingDepth)) {
    return errorLine(tooDeepError());
  }

  auto drawing = draw(request);
  if (!drawing) return errorLine(drawing.error().localizedDescription());

  Json answer = Json::object();
  answer["kind"] = request.kind;
  answer["presentation"] = request.presentation;
  Json tree = Json::parse(drawing->tree.toJSON(), nullptr, false);
  if (tree.is_discarded()) return errorLine("the drawing holds text that is not valid UTF-8");
  answer["tree"] = std::move(tree);
  answer["rendering"] = drawing->tree.render();
  if (activitykit::presentationNamed(request.presentation)->isIsland()) {
    answer["link"] = drawing->link ? Json(drawing->link->absoluteString()) : Json(nullptr);
  }
  return dumpAnswer(answer);
}

void DrawRequestServer::serve(std::istream& in, std::ostream& out) const {
  std::string line;
  bool tooLong = false;
  while (readLine(in, line, kMaxLineLength + 1, tooLong)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string answer;
    try {
      answer = tooLong ? errorLine(tooLongError()) : handle(line);
    } catch (const std::exception& error) {
      // One request must never end the service; report it and answer the line all the same.
      foundation::reportDiagnostic("WidgetKit",
                                   std::string("cannot answer a draw request: ") + error.what());
      answer = errorLine("the request cannot be drawn");
    }
    out << answer << '\n' << std::flush;
  }
}

void WidgetBundle::run(std::function<std::vector<Widget>()> bundle) {
  DrawRequestServer(std::move(bundle)).serve(std::cin, std::cout);
}

}  // namespace widgetkit
