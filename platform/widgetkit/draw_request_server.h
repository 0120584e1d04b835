// The widget extension's server of draw requests (the app's side, which asks for drawings and
// keeps them, is activitykit's activity drawings): the system's live-activity service sends one
// JSON request a line ("kind", "content", "presentation", "colorScheme", and optionally
// "osVersion" and "now") and reads one JSON answer a line: the drawn tree, or {"error": why}.
// Bad input never ends the service. Any thread may call it, and drawings on different threads run
// side by side: a request's time and system version travel in the drawing's view environment and
// change nothing of the process.
#pragma once

#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/widgetkit/widget.h"

namespace widgetkit {

// A request that cannot be drawn; the description says why.
inline constexpr const char* kWidgetKitErrorDomain = "WidgetKit";
enum class WidgetKitError { cannotDraw = 1 };

// One draw request, as read from its line.
struct DrawRequest {
  std::string kind;
  // The coded content state (JSON text).
  std::string content;
  // "lockScreen", "small", "medium", "islandExpanded", "islandCompactLeading",
  // "islandCompactTrailing" or "islandMinimal".
  std::string presentation;
  ui::ColorScheme colorScheme = ui::ColorScheme::light;
  // The system version and the time this request is drawn for, instead of the device's version
  // and the process clock. The drawing's environment carries them (ui::SystemVersionKey,
  // ui::DateKey) to the widgets and their views.
  std::optional<std::string> osVersion;
  std::optional<double> nowSince1970;
};

class DrawRequestServer {
 public:
  // Bounds of a request line. A content state is a few kilobytes and nests three levels deep;
  // the bounds leave ample room for the largest leaderboard a bundle may send. A longer line or
  // a deeper nesting (of the line, or of a content given as text) gets an error line.
  static constexpr size_t kMaxLineLength = 4 * 1024 * 1024;
  static constexpr size_t kMaxNestingDepth = 64;

  // `bundle` makes the widget bundle's widgets; it is called afresh for each request.
  explicit DrawRequestServer(std::function<std::vector<Widget>()> bundle)
      : bundle_(std::move(bundle)) {}

  // Draws one request; the error's description says why it cannot be drawn. The bundle, the
  // widgets' configurations and the views are all made in the drawing's environment.
  foundation::ErrorOr<Drawing> draw(const DrawRequest& request) const;
  // The answer to one request line, without its line end.
  std::string handle(std::string_view line) const;
  // Answers every line of `in` on `out`, flushing each answer, until `in` ends.
  void serve(std::istream& in, std::ostream& out) const;

 private:
  std::function<std::vector<Widget>()> bundle_;
};

}  // namespace widgetkit
