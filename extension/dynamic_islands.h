// The Dynamic Island builders of the two activities: the expanded regions, the compact and
// minimal contents and the link back into the app. Pure functions of the context; any thread.
#pragma once

#include "extension/match_views.h"
#include "extension/timer_views.h"
#include "platform/widgetkit/dynamic_island.h"

widgetkit::DynamicIsland matchDynamicIsland(const KourtContext& context);
widgetkit::DynamicIsland timerDynamicIsland(const TimerContext& context);

// The compact trailing content of the round-timer island: the countdown in a fixed width, or
// the orange "0:00" at its own width once the end is reached.
struct TimerCompactTrailingView {
  TimerContext context;

  ui::View body() const;
};
