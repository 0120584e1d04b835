// The extension's widget bundle and its two live-activity widgets. Plain values without state:
// the platform makes them and reads their configurations afresh at every drawing, in the
// drawing's environment, whose system version decides the supplemental families.
#pragma once

#include <string>
#include <vector>

#include "platform/widgetkit/widget.h"
#include "records/live_activity_records.h"

// Draws match live activities.
struct KourtWidget {
  const std::string kind = "KourtWidget";

  widgetkit::ActivityConfiguration<KourtAttributes> body() const;
};

// Draws round-timer live activities.
struct TimerWidget {
  const std::string kind = "TimerWidget";

  widgetkit::ActivityConfiguration<TimerAttributes> body() const;
};

// The widget bundle of the extension: the match widget, then the round-timer widget.
struct exportWidgets {
  std::vector<widgetkit::Widget> body() const;
};
