// The presentations in which the system draws a live activity: the names under which the
// live-activity service asks the widget extension for them, the activity family each is drawn
// in, and the system version from which each is offered. One table serves the service and the
// extension's draw requests. Constants; any thread.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "platform/foundation/operating_system_version.h"

namespace activitykit {

// The presentation families of a live activity. The enumeration is open: a later system may
// draw in a family this one does not name, and views must cope with any value.
enum class ActivityFamily { small, medium };

struct ActivityPresentation {
  // Where it is shown: the content presentation (lock screen, banner, the families) or one of
  // the Dynamic Island's.
  enum class Place {
    content,
    islandExpanded,
    islandCompactLeading,
    islandCompactTrailing,
    islandMinimal
  };

  std::string_view name;
  Place place;
  ActivityFamily family;
  // None: offered wherever live activities are.
  std::optional<foundation::OperatingSystemVersion> minimumSystemVersion;

  bool isIsland() const { return place != Place::content; }
};

// Systems from which the activity families (small, medium) are offered.
inline constexpr foundation::OperatingSystemVersion kActivityFamiliesSince{18, 0, 0};

// In the order the service draws them. From iOS 18 the lock screen is drawn in the medium family.
inline constexpr std::array<ActivityPresentation, 7> kActivityPresentations = {{
    {"lockScreen", ActivityPresentation::Place::content, ActivityFamily::medium, std::nullopt},
    {"small", ActivityPresentation::Place::content, ActivityFamily::small, kActivityFamiliesSince},
    {"medium", ActivityPresentation::Place::content, ActivityFamily::medium,
     kActivityFamiliesSince},
    {"islandExpanded", ActivityPresentation::Place::islandExpanded, ActivityFamily::medium,
     std::nullopt},
    {"islandCompactLeading", ActivityPresentation::Place::islandCompactLeading,
     ActivityFamily::medium, std::nullopt},
    {"islandCompactTrailing", ActivityPresentation::Place::islandCompactTrailing,
     ActivityFamily::medium, std::nullopt},
    {"islandMinimal", ActivityPresentation::Place::islandMinimal, ActivityFamily::medium,
     std::nullopt},
}};

// The presentation of that name, or none.
constexpr const ActivityPresentation* presentationNamed(std::string_view name) {
  for (const auto& presentation : kActivityPresentations) {
    if (presentation.name == name) return &presentation;
  }
  return nullptr;
}

}  // namespace activitykit
