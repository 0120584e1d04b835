// Live-activity types of WidgetKit: the activity families, the context an activity's views are
// made from, and the activity modifiers of its content presentation. Plain values; thread-safe
// to copy.
#pragma once

#include <string>

#include "platform/activitykit/presentations.h"
#include "platform/ui/view.h"

namespace widgetkit {

// The presentation families of a live activity (the system's, shared with its live-activity
// service).
using activitykit::ActivityFamily;
std::string name(ActivityFamily family);

// The environment value `activityFamily`: the family a view is drawn in.
struct ActivityFamilyKey {
  using Value = ActivityFamily;
  static Value defaultValue() { return ActivityFamily::medium; }
};

// What every view and Dynamic Island builder of an activity is made from: the activity's
// attributes and its current content state.
template <typename Attributes>
struct ActivityViewContext {
  Attributes attributes;
  typename Attributes::ContentState state;
};

// The tint behind the content presentation of an activity.
ui::Modifier activityBackgroundTint(ui::Color color);
// The colour of the system's action buttons drawn over the content presentation.
ui::Modifier activitySystemActionForegroundColor(ui::Color color);

}  // namespace widgetkit
