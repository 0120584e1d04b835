/*
 * Names activity families, island regions and presentations for drawn elements, and builds the two
 * activity modifiers. It also maps an activity's place to an island presentation and draws a
 * Dynamic Island as an element tree. draw builds only the content of the requested presentation:
 * each expanded region becomes a child carrying its position and priority, while a compact or
 * minimal presentation builds its single view. A widget URL set on the island is added as a
 * modifier. widgetURL returns a changed copy and leaves the island itself as it was.
 */
#include "platform/widgetkit/activity_view_context.h"

#include "platform/widgetkit/dynamic_island.h"

namespace widgetkit {

std::string name(ActivityFamily family) {
  switch (family) {
    case ActivityFamily::small:
      return "small";
    case ActivityFamily::medium:
      return "medium";
  }
  // A value outside the named cases reads as "family" followed by its number.
  return "family" + std::to_string(static_cast<int>(family));
}

ui::Modifier activityBackgroundTint(ui::Color color) {
  return {"activityBackgroundTint", {{"color", color.value()}}};
}

ui::Modifier activitySystemActionForegroundColor(ui::Color color) {
  return {"activitySystemActionForegroundColor", {{"color", color.value()}}};
}

std::string name(DynamicIslandExpandedRegion::Position position) {
  switch (position) {
    case DynamicIslandExpandedRegion::Position::leading:
      return "leading";
    case DynamicIslandExpandedRegion::Position::trailing:
      return "trailing";
    case DynamicIslandExpandedRegion::Position::center:
      return "center";
    case DynamicIslandExpandedRegion::Position::bottom:
      return "bottom";
  }
  // A position outside the named cases reads as "center".
  return "center";
}

std::string name(DynamicIsland::Presentation presentation) {
  switch (presentation) {
    case DynamicIsland::Presentation::expanded:
      return "expanded";
    case DynamicIsland::Presentation::compactLeading:
      return "compactLeading";
    case DynamicIsland::Presentation::compactTrailing:
      return "compactTrailing";
    case DynamicIsland::Presentation::minimal:
      return "minimal";
  }
  return "expanded";
}

DynamicIsland::Presentation islandPresentation(activitykit::ActivityPresentation::Place place) {
  using Place = activitykit::ActivityPresentation::Place;
  switch (place) {
    case Place::islandCompactLeading:
      return DynamicIsland::Presentation::compactLeading;
    case Place::islandCompactTrailing:
      return DynamicIsland::Presentation::compactTrailing;
    case Place::islandMinimal:
      return DynamicIsland::Presentation::minimal;
    case Place::content:
    case Place::islandExpanded:
      break;
  }
  // content, islandExpanded and any value outside the named cases all give expanded.
  return DynamicIsland::Presentation::expanded;
}

DynamicIsland DynamicIsland::widgetURL(std::optional<foundation::URL> url) const {
  DynamicIsland copy = *this;
  copy.link_ = std::move(url);
  return copy;
}

ui::Element DynamicIsland::draw(Presentation presentation, const ui::EnvironmentValues& environment,
                                ui::Size proposal) const {
  ui::Element island{"DynamicIsland", {{"presentation", name(presentation)}}};
  switch (presentation) {
    case Presentation::expanded:
      // Regions are drawn in their stored order; an island with no regions draws no children.
      for (const auto& region : expanded_) {
        ui::Element element{
            "DynamicIslandExpandedRegion",
            {{"position", name(region.position())}, {"priority", region.priority()}}};
        element.children.push_back(ui::build(region.content(), environment, proposal));
        island.children.push_back(std::move(element));
      }
      break;
    case Presentation::compactLeading:
      island.children.push_back(ui::build(compactLeading_, environment, proposal));
      break;
    case Presentation::compactTrailing:
      island.children.push_back(ui::build(compactTrailing_, environment, proposal));
      break;
    case Presentation::minimal:
      island.children.push_back(ui::build(minimal_, environment, proposal));
      break;
  }
  // A null URL adds no modifier.
  if (link_) island.modifiers.push_back({"widgetURL", {{"url", link_->absoluteString()}}});
  return island;
}

}  // namespace widgetkit
