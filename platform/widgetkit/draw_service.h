// The drawing service of the widget-bundle start: the system's live-activity service sends one
// JSON request a line ("kind", "content", "presentation", "colorScheme", and optionally
// "osVersion" and "now") and reads one JSON answer a line: the drawn tree, or {"error": why}.
// Bad input never ends the service. One service serves one input stream at a time.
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

// One draw request, as read from its line.
struct DrawRequest {
  std::string kind;
  // The coded content state (JSON text).
  std::string content;
  // "lockScreen", "small", "medium", "islandExpanded", "islandCompactLeading",
  // "islandCompactTrailing" or "islandMinimal".
  std::string presentation;
  ui::ColorScheme colorScheme = ui::ColorScheme::light;
  // Override the device's system version and the clock for this request only.
  std::optional<std::string> osVersion;
  std::optional<double> nowSince1970;
};

class DrawService {
 public:
  // Bounds of a request line. A content state is a few kilobytes and nests three levels deep;
  // the bounds leave ample room for the largest leaderboard a bundle may send. A longer line or
  // a deeper nesting (of the line, or of a content given as text) gets an error line.
  static constexpr size_t kMaxLineLength = 4 * 1024 * 1024;
  static constexpr size_t kMaxNestingDepth = 64;

  // `bundle` makes the widget bundle's widgets; it is called afresh for each request.
  explicit DrawService(std::function<std::vector<Widget>()> bundle) : bundle_(std::move(bundle)) {}

  // Draws one request; the error's description says why it cannot be drawn.
  foundation::ErrorOr<Drawing> draw(const DrawRequest& request) const;
  // The answer to one request line, without its line end.
  std::string handle(std::string_view line) const;
  // Answers every line of `in` on `out`, flushing each answer, until `in` ends.
  void serve(std::istream& in, std::ostream& out) const;

 private:
  std::function<std::vector<Widget>()> bundle_;
};

}  // namespace widgetkit
