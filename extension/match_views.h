// The views of a match live activity outside the Dynamic Island: the full lock-screen view, the
// choice of layout by system version and activity family, and the compact small-family view.
// Each is a plain value made from the activity's context; its content is built afresh from the
// current content state and the environment at every drawing, on whichever thread draws.
#pragma once

#include "platform/ui/view.h"
#include "platform/widgetkit/activity_view_context.h"
#include "records/live_activity_records.h"

using KourtContext = widgetkit::ActivityViewContext<KourtAttributes>;

// The full match view: lock screen, banner and the medium family.
struct KourtActivityView {
  KourtContext context;
  ui::Environment<ui::ColorSchemeKey> colorScheme;

  ui::View body() const;
};

// The content presentation of a match: the layout chooser for iOS 18 and later, the full view
// before.
struct KourtMainContentView {
  KourtContext context;

  ui::View body() const;
};

// Chooses the match view by the activity family it is drawn in (iOS 18 and later only).
struct KourtMainContentInternalView {
  ui::Environment<widgetkit::ActivityFamilyKey> activityFamily;
  KourtContext context;

  ui::View body() const;
};

// The compact match view of the small family, shown on a paired watch.
struct KourtWatchActivityView {
  KourtContext context;
  // Declared with the view; the small layout looks the same in both schemes.
  ui::Environment<ui::ColorSchemeKey> colorScheme;

  ui::View body() const;
};

namespace extension {

// Whether the system version the drawing is made for (the environment's) offers the activity
// families besides the lock screen, and the environment value that names them: iOS 18 and later.
bool offersActivityFamilies();

// The plain word after the total of rounds; passed as it is, never looked up.
std::string roundsWord(int64_t totalRounds);
// The icon for the colour scheme the view is drawn in.
std::string iconFor(ui::ColorScheme scheme);
// The tint behind the full content presentations.
ui::Color backgroundTintFor(ui::ColorScheme scheme);

}  // namespace extension
