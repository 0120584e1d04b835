// The elements of the view framework: stacks, spacers, texts (verbatim, localisable, timer),
// images, shapes, the linear progress bar, the size-reading container, the type-erased
// container and ForEach. Each function makes a `View`; nothing is drawn until the view is built.
// Thread-safe like `View`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/date.h"
#include "platform/foundation/localized_string.h"
#include "platform/ui/view.h"

namespace ui {

using Views = std::vector<View>;

View HStack(VerticalAlignment alignment, std::optional<double> spacing, Views content);
View HStack(Views content);
View VStack(HorizontalAlignment alignment, std::optional<double> spacing, Views content);
View VStack(Views content);
View ZStack(Alignment alignment, Views content);

// A flexible spacer; with no minimum length it takes the platform's default minimum.
View Spacer(std::optional<double> minLength = std::nullopt);
View EmptyView();
// The type-erased container: hides the concrete type of the view inside it.
View AnyView(View content);

// Text from a localisable key with arguments ("%lld" for a number, "%@" for a text), looked up
// in the main bundle's default strings table; with no translation the key is its own format.
View Text(std::string key, std::vector<foundation::FormatArgument> arguments = {});
struct VerbatimTag {};
inline constexpr VerbatimTag verbatim{};
// Text shown as it is, never looked up.
View Text(VerbatimTag, std::string text);

// The self-updating timer text over a closed interval of dates. It shows, at the environment's
// date (the moment the drawing is made for), the time left until the end (counting down) or the
// time since the start (counting up).
struct TimerInterval {
  foundation::Date start;
  foundation::Date end;
};
struct TimerTextOptions {
  std::optional<foundation::Date> pauseTime;
  bool countsDown = true;
  bool showsHours = true;
};
View Text(TimerInterval interval, TimerTextOptions options = {});
// The timer text's format for a number of seconds: "1:30:00" with hours, "90:00" without.
std::string timerText(double seconds, bool showsHours);

// An asset image from the main bundle's asset catalog (folder "Assets", one file per name).
View Image(std::string name);
struct SystemNameTag {};
inline constexpr SystemNameTag systemName{};
View Image(SystemNameTag, std::string name);

View Rectangle();
View ProgressView(double value, double total);

// The size-reading container: its content learns the size offered to it.
struct GeometryProxy {
  Size size;
};
View GeometryReader(std::function<View(const GeometryProxy&)> content);

// One view per index in [0, count), each marked with its index as identity.
View ForEach(int64_t count, std::function<View(int64_t)> content);

}  // namespace ui
