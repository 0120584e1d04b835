// The views of a round-timer live activity outside the Dynamic Island: the countdown to the
// round's end and the lock-screen view around it. Plain values; their content is built afresh
// at every drawing, reading the environment's date (the moment the drawing is made for) once
// per build, on whichever thread draws.
#pragma once

#include "platform/foundation/date.h"
#include "platform/ui/view.h"
#include "platform/widgetkit/activity_view_context.h"
#include "records/live_activity_records.h"

using TimerContext = widgetkit::ActivityViewContext<TimerAttributes>;

// The time left in the round and the "timer" symbol; "0:00" in orange once the end is reached.
struct TimerCountdownView {
  foundation::Date timerEndTime;
  ui::Font font;
  ui::FontWeight weight;
  ui::Font iconFont;

  ui::View body() const;
};

// The round-timer view of the lock screen and of the small family.
struct TimerActivityView {
  TimerContext context;
  ui::Environment<ui::ColorSchemeKey> colorScheme;

  ui::View body() const;
};
