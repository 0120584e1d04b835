// The Dynamic Island presentation of a live activity: the expanded regions, the compact leading
// and trailing contents, the minimal content and the link the system opens on a tap. Plain
// value; thread-safe to copy and draw.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/activitykit/presentations.h"
#include "platform/foundation/url.h"
#include "platform/ui/view.h"

namespace widgetkit {

class DynamicIslandExpandedRegion {
 public:
  enum class Position { leading, trailing, center, bottom };

  DynamicIslandExpandedRegion(Position position, double priority, ui::View content)
      : position_(position), priority_(priority), content_(std::move(content)) {}

  Position position() const { return position_; }
  double priority() const { return priority_; }
  const ui::View& content() const { return content_; }

 private:
  Position position_;
  double priority_;
  ui::View content_;
};

std::string name(DynamicIslandExpandedRegion::Position position);

class DynamicIsland {
 public:
  // The four presentations of a Dynamic Island.
  enum class Presentation { expanded, compactLeading, compactTrailing, minimal };

  DynamicIsland(std::vector<DynamicIslandExpandedRegion> expanded, ui::View compactLeading,
                ui::View compactTrailing, ui::View minimal)
      : expanded_(std::move(expanded)),
        compactLeading_(std::move(compactLeading)),
        compactTrailing_(std::move(compactTrailing)),
        minimal_(std::move(minimal)) {}

  // The same island with its link set; none leaves the island without a link.
  DynamicIsland widgetURL(std::optional<foundation::URL> url) const;
  const std::optional<foundation::URL>& link() const { return link_; }
  const std::vector<DynamicIslandExpandedRegion>& expandedRegions() const { return expanded_; }

  // The drawn form of one presentation: a "DynamicIsland" element naming the presentation
  // (and carrying the link as its "widgetURL" modifier) over the presentation's content; the
  // expanded presentation holds one "DynamicIslandExpandedRegion" element per region, in order.
  ui::Element draw(Presentation presentation, const ui::EnvironmentValues& environment,
                   ui::Size proposal) const;

 private:
  std::vector<DynamicIslandExpandedRegion> expanded_;
  ui::View compactLeading_;
  ui::View compactTrailing_;
  ui::View minimal_;
  std::optional<foundation::URL> link_;
};

std::string name(DynamicIsland::Presentation presentation);

// The island presentation of one of the system's island places (the expanded one for the
// content place, which has none).
DynamicIsland::Presentation islandPresentation(activitykit::ActivityPresentation::Place place);

}  // namespace widgetkit
