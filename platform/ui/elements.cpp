/*
 * Builds the framework's element views as closures. Each public function captures its arguments by
 * value and wraps a drawing function in a FunctionNode, so nothing is computed until the view is
 * drawn with a BuildContext. container serves views whose drawing is a kind, fixed parameters and
 * the drawn children, all drawn with the same context. Texts, timers, images, GeometryReader and
 * ForEach use their own closures, because their drawing reads the bundle, the environment's date
 * or the proposed size. Each draw recomputes from the captured data, so a view drawn with two
 * different contexts can give two different elements.
 */
#include "platform/ui/elements.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "platform/foundation/bundle.h"

namespace ui {
namespace {

// A node drawn from a function of the build context: the stacks, texts and shapes.
class FunctionNode final : public ViewNode {
 public:
  // Holds the closure; draw passes the context to it unchanged.
  explicit FunctionNode(std::function<Element(const BuildContext&)> draw)
      : draw_(std::move(draw)) {}
  Element draw(const BuildContext& context) const override { return draw_(context); }

 private:
  std::function<Element(const BuildContext&)> draw_;
};

View makeView(std::function<Element(const BuildContext&)> draw) {
  return View(std::make_shared<FunctionNode>(std::move(draw)));
}

// On each draw the children are drawn in content order into element.children; the captured content
// itself is never changed.
View container(std::string kind, std::vector<Parameter> parameters, Views content) {
  return makeView([kind = std::move(kind), parameters = std::move(parameters),
                   content = std::move(content)](const BuildContext& context) {
    Element element{kind, parameters};
    for (const auto& child : content) element.children.push_back(child.draw(context));
    return element;
  });
}

// With no spacing given, the parameter is the text "standard", so a test can tell the default from
// an explicit 0.
std::vector<Parameter> stackParameters(std::string alignment, std::optional<double> spacing) {
  std::vector<Parameter> p{{"alignment", std::move(alignment)}};
  p.push_back({"spacing", spacing ? Value(*spacing) : Value("standard")});
  return p;
}

// int64 arguments become integer values; any other alternative is read with std::get<std::string>.
Value argumentValue(const foundation::FormatArgument& argument) {
  if (const auto* number = std::get_if<int64_t>(&argument))
    return Value(static_cast<long long>(*number));
  return Value(std::get<std::string>(argument));
}

// Checks the bundle's Assets folder for name.svg first, then name.png, and returns the
// bundle-relative path of the first regular file found, or an empty string. The error_code
// overload makes a filesystem error count as not found instead of throwing.
std::string assetFile(const std::string& name) {
  std::error_code error;
  auto folder = std::filesystem::path(foundation::Bundle::main().bundlePath()) / "Assets";
  for (const char* extension : {".svg", ".png"}) {
    auto file = folder / (name + extension);
    if (std::filesystem::is_regular_file(file, error)) return "Assets/" + name + extension;
  }
  return {};
}

}  // namespace

View HStack(VerticalAlignment alignment, std::optional<double> spacing, Views content) {
  return container("HStack", stackParameters(name(alignment), spacing), std::move(content));
}
View HStack(Views content) {
  return HStack(VerticalAlignment::center, std::nullopt, std::move(content));
}
View VStack(HorizontalAlignment alignment, std::optional<double> spacing, Views content) {
  return container("VStack", stackParameters(name(alignment), spacing), std::move(content));
}
View VStack(Views content) {
  return VStack(HorizontalAlignment::center, std::nullopt, std::move(content));
}
View ZStack(Alignment alignment, Views content) {
  return container("ZStack", {{"alignment", name(alignment)}}, std::move(content));
}

View Spacer(std::optional<double> minLength) {
  // A spacer with no minimum records the text "default" instead of a number.
  return container("Spacer", {{"minLength", minLength ? Value(*minLength) : Value("default")}}, {});
}

View EmptyView() { return View(); }

View AnyView(View content) { return container("AnyView", {}, {std::move(content)}); }

View Text(std::string key, std::vector<foundation::FormatArgument> arguments) {
  return makeView([key = std::move(key), arguments = std::move(arguments)](const BuildContext&) {
    Value::List values;
    for (const auto& a : arguments) values.push_back(argumentValue(a));
    // The arguments are recorded as given, beside the key, before any formatting.
    Element element{"Text", {{"key", key}, {"arguments", std::move(values)}}};
    // Looked up at build time: the strings table is the bundle's, not the creator's.
    std::string format = foundation::Bundle::main().localizedString(key);
    element.text = foundation::formatString(format, arguments);
    return element;
  });
}

View Text(VerbatimTag, std::string text) {
  return makeView([text = std::move(text)](const BuildContext&) {
    Element element{"Text", {{"verbatim", text}}};
    element.text = text;
    return element;
  });
}

std::string timerText(double seconds, bool showsHours) {
  // A countdown shows a second as long as any part of it is left. The whole seconds stay a
  // double: an end far away (a bundle may pass any finite end) is beyond every integer type, and
  // above 2^53 a double holds whole numbers only, so the remainders below are exact.
  double total = std::isnan(seconds) ? 0 : std::ceil(std::max(0.0, seconds));
  // fmod of an infinity is NaN, so an infinite total is capped at the largest double first.
  if (std::isinf(total)) total = std::numeric_limits<double>::max();
  // For 5400.2 seconds: total 5401, secs 1, minutesInHour 30, hours 1, giving "1:30:01"; without
  // hours, minutes is 90, giving "90:01".
  double secs = std::fmod(total, 60);
  double minutesInHour = std::floor(std::fmod(total, 3600) / 60);
  double hours = (total - std::fmod(total, 3600)) / 3600;
  double minutes = (total - secs) / 60;
  char buffer[400];  // The largest double has 309 digits.
  // With showsHours but less than an hour left, the short form is used, so 0 seconds gives "0:00"
  // either way.
  if (showsHours && hours > 0) {
    std::snprintf(buffer, sizeof buffer, "%.0f:%02.0f:%02.0f", hours, minutesInHour, secs);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.0f:%02.0f", minutes, secs);
  }
  return buffer;
}

View Text(TimerInterval interval, TimerTextOptions options) {
  return makeView([interval, options](const BuildContext& context) {
    std::vector<Parameter> p{
        {"timerInterval",
         Value::List{interval.start.timeIntervalSince1970(), interval.end.timeIntervalSince1970()}},
        {"countsDown", options.countsDown},
        {"showsHours", options.showsHours},
        {"pauseTime",
         options.pauseTime ? Value(options.pauseTime->timeIntervalSince1970()) : Value(nullptr)}};
    Element element{"Text", std::move(p)};
    // What the text shows at the moment the drawing is made for; later frames are the
    // platform's to draw.
    foundation::Date at = options.pauseTime.value_or(context.environment.date());
    // The moment is clamped into [start, end]. Before the start a countdown shows the whole
    // interval; after the end it shows "0:00".
    if (at < interval.start) at = interval.start;
    if (at > interval.end) at = interval.end;
    double seconds = options.countsDown ? interval.end.timeIntervalSince(at)
                                        : at.timeIntervalSince(interval.start);
    element.text = timerText(seconds, options.showsHours);
    return element;
  });
}

View Image(std::string name) {
  return makeView([name = std::move(name)](const BuildContext&) {
    Element element{"Image", {{"name", name}}};
    std::string file = assetFile(name);
    // A name with no asset file is still drawn, marked "missing": true, instead of failing the
    // build.
    if (file.empty()) {
      element.parameters.push_back({"missing", true});
    } else {
      element.parameters.push_back({"asset", file});
    }
    return element;
  });
}

View Image(SystemNameTag, std::string name) {
  return container("Image", {{"systemName", std::move(name)}}, {});
}

View Rectangle() { return container("Rectangle", {}, {}); }

View ProgressView(double value, double total) {
  return container("ProgressView", {{"value", value}, {"total", total}}, {});
}

View GeometryReader(std::function<View(const GeometryProxy&)> content) {
  return makeView([content = std::move(content)](const BuildContext& context) {
    // The content sees the proposal of the current draw and is called again on every draw.
    GeometryProxy proxy{context.proposal};
    Element element{"GeometryReader", {{"width", proxy.size.width}, {"height", proxy.size.height}}};
    element.children.push_back(content(proxy).draw(context));
    return element;
  });
}

View ForEach(int64_t count, std::function<View(int64_t)> content) {
  return makeView([count, content = std::move(content)](const BuildContext& context) {
    // A negative count records 0 and draws no children, since the loop never runs.
    Element element{"ForEach", {{"count", static_cast<long long>(std::max<int64_t>(count, 0))}}};
    for (int64_t i = 0; i < count; ++i) {
      // Each child is tagged with its index through id before it is drawn.
      element.children.push_back(content(i).id(i).draw(context));
    }
    return element;
  });
}

}  // namespace ui
