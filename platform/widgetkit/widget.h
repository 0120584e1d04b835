// Widgets and widget bundles of WidgetKit, and the activity configuration that binds a
// live-activity attributes type to its content presentation and its Dynamic Island.
//
// A widget type has a `kind` and a `body()` that answers its configuration; a widget-bundle
// type has a `body()` that answers its widgets. The platform creates them and asks for their
// content afresh at every drawing, so none of them keeps state. All values are plain and may be
// copied and used on any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error_or.h"
#include "platform/foundation/json_coding.h"
#include "platform/ui/view.h"
#include "platform/widgetkit/activity_view_context.h"
#include "platform/widgetkit/dynamic_island.h"

namespace widgetkit {

// What the platform draws for one presentation of an activity.
struct Drawing {
  ui::Element tree;
  // The island's link (Dynamic Island presentations only).
  std::optional<foundation::URL> link;
};

// Where an activity is drawn: its content presentation in one family, or a Dynamic Island
// presentation (the system's table of them is activitykit's).
using Presentation = activitykit::ActivityPresentation;

// A widget's configuration with its attributes type erased: it decodes a coded content state
// and draws it.
class WidgetConfiguration {
 public:
  using Draw = std::function<foundation::ErrorOr<Drawing>(
      std::string_view codedContent, const Presentation& presentation,
      const ui::EnvironmentValues& environment, ui::Size proposal)>;

  WidgetConfiguration(Draw draw, std::vector<ActivityFamily> families)
      : draw_(std::move(draw)), families_(std::move(families)) {}

  const std::vector<ActivityFamily>& supplementalActivityFamilies() const { return families_; }
  // Fails with the decoder's error when the content does not decode.
  foundation::ErrorOr<Drawing> draw(std::string_view codedContent, const Presentation& presentation,
                                    const ui::EnvironmentValues& environment,
                                    ui::Size proposal) const {
    return draw_(codedContent, presentation, environment, proposal);
  }

 private:
  Draw draw_;
  std::vector<ActivityFamily> families_;
};

// The configuration of a live-activity widget for one attributes type.
template <typename Attributes>
class ActivityConfiguration {
 public:
  using AttributesType = Attributes;
  using Context = ActivityViewContext<Attributes>;
  using ContentBuilder = std::function<ui::View(const Context&)>;
  using DynamicIslandBuilder = std::function<DynamicIsland(const Context&)>;

  ActivityConfiguration(ContentBuilder content, DynamicIslandBuilder dynamicIsland)
      : content_(std::move(content)), dynamicIsland_(std::move(dynamicIsland)) {}

  // The same configuration, also offered in these families besides the lock screen.
  ActivityConfiguration supplementalActivityFamilies(std::vector<ActivityFamily> families) const {
    ActivityConfiguration copy = *this;
    copy.families_ = std::move(families);
    return copy;
  }
  const std::vector<ActivityFamily>& families() const { return families_; }

  operator WidgetConfiguration() const {
    auto content = content_;
    auto island = dynamicIsland_;
    auto draw = [content, island](std::string_view coded, const Presentation& presentation,
                                  const ui::EnvironmentValues& environment,
                                  ui::Size proposal) -> foundation::ErrorOr<Drawing> {
      foundation::JSONDecoder decoder;
      // Attributes types of live activities carry no fields: any coded value decodes.
      Context context{TRY(decoder.decode<Attributes>("{}")),
                      TRY(decoder.decode<typename Attributes::ContentState>(coded))};
      if (!presentation.isIsland()) {
        ui::EnvironmentValues inFamily = environment;
        inFamily.set<ActivityFamilyKey>(presentation.family);
        // The builder runs as part of the build, so what it reads of the environment is the
        // drawing's.
        ui::detail::EnvironmentScope scope(inFamily);
        return Drawing{ui::build(content(context), inFamily, proposal), std::nullopt};
      }
      ui::detail::EnvironmentScope scope(environment);
      DynamicIsland built = island(context);
      return Drawing{built.draw(islandPresentation(presentation.place), environment, proposal),
                     built.link()};
    };
    return WidgetConfiguration(std::move(draw), families_);
  }

 private:
  ContentBuilder content_;
  DynamicIslandBuilder dynamicIsland_;
  std::vector<ActivityFamily> families_;
};

template <typename T>
concept WidgetType = requires(const T& widget) {
  { widget.kind } -> std::convertible_to<std::string>;
  {widget.body()};
};

// A widget with its type erased: its kind, and its configuration built anew on each call.
class Widget {
 public:
  template <WidgetType T>
  Widget(T widget)
      : kind_(widget.kind),
        attributesType_(decltype(widget.body())::AttributesType::activityTypeName),
        body_([widget] { return WidgetConfiguration(widget.body()); }) {}

  const std::string& kind() const { return kind_; }
  // The name of the attributes type whose activities it draws (its `activityTypeName`).
  const std::string& attributesType() const { return attributesType_; }
  WidgetConfiguration configuration() const { return body_(); }

 private:
  std::string kind_;
  std::string attributesType_;
  std::function<WidgetConfiguration()> body_;
};

class WidgetBundle {
 public:
  // The widget-bundle start: serves draw requests on standard input until it ends, making the
  // bundle afresh for every request. Answers one line per request on standard output.
  template <typename Bundle>
  static void main() {
    run([] { return std::vector<Widget>(Bundle{}.body()); });
  }

 private:
  static void run(std::function<std::vector<Widget>()> bundle);
};

}  // namespace widgetkit
