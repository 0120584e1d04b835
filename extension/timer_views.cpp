/*
 * Builds the round timer's countdown row and its lock-screen activity view as ui element trees.
 * TimerActivityView places the scheme's icon, the tournament name, the round number and a
 * TimerCountdownView in one row. The countdown reads the environment's date on every build, so the
 * same value shows a running timer or an ended "0:00" depending on when it is drawn.
 */
#include "extension/timer_views.h"

#include "extension/match_views.h"
#include "platform/ui/elements.h"

using namespace ui;

View TimerCountdownView::body() const {
  // One reading of the drawing's date decides both whether the timer runs and where its
  // interval starts, so an empty or reversed interval never reaches the timer text.
  foundation::Date now = EnvironmentValues::current().date();
  // The weight applies only to the countdown text; the symbol keeps iconFont exactly as given.
  Font textFont = font.weight(weight);
  View time;
  // The comparison is strict: an end equal to the drawing's date already counts as ended.
  if (timerEndTime > now) {
    time = Text(TimerInterval{now, timerEndTime}, {.countsDown = true, .showsHours = true})
               .font(textFont)
               .monospacedDigit();
  } else {
    // In the ended state the text is a plain "0:00" in orange and carries no timer interval.
    time = Text("0:00").font(textFont).monospacedDigit().foregroundColor(Color::orange());
  }
  return HStack(VerticalAlignment::center, 6, {time, Image(systemName, "timer").font(iconFont)});
}

View TimerActivityView::body() const {
  const auto& state = context.state;
  // The color scheme from the environment picks both the icon and the background tint.
  ColorScheme scheme = *colorScheme;
  View names = VStack(HorizontalAlignment::leading, 4,
                      {Text(verbatim, state.tournamentName)
                           .font(Font::subheadline().weight(FontWeight::semibold))
                           .lineLimit(1)
                           .minimumScaleFactor(0.7),
                       HStack({Text("Round %lld", {state.roundNumber})
                                   .font(Font::caption())
                                   .foregroundStyle(HierarchicalStyle::secondary)})});
  // The Spacer pushes the countdown to the trailing edge, while the icon is held at 36 by 36
  // points.
  return HStack(VerticalAlignment::center, 12,
                {Image(extension::iconFor(scheme))
                     .resizable()
                     .aspectRatio(ContentMode::fit)
                     .frame({.width = 36, .height = 36}),
                 names, Spacer(),
                 TimerCountdownView{state.timerEndTime, Font::title2(), FontWeight::bold,
                                    Font::title3()}})
      .padding()
      .modifier(widgetkit::activityBackgroundTint(extension::backgroundTintFor(scheme)))
      .modifier(widgetkit::activitySystemActionForegroundColor(Color::gray()));
}
