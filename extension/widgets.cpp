/*
 * Builds each live-activity widget's configuration from a view maker and a Dynamic Island maker.
 * Supplemental activity families are added only when offersActivityFamilies answers true. The
 * bundle returns both widgets, match first.
 */
#include "extension/widgets.h"

#include "extension/dynamic_islands.h"

using extension::offersActivityFamilies;

widgetkit::ActivityConfiguration<KourtAttributes> KourtWidget::body() const {
  widgetkit::ActivityConfiguration<KourtAttributes> configuration(
      [](const KourtContext& context) -> ui::View { return KourtMainContentView{context}; },
      [](const KourtContext& context) { return matchDynamicIsland(context); });
  // When this is false, as the tests expect below iOS 18, no supplemental family is set and
  // families() stays empty.
  if (offersActivityFamilies()) {
    return configuration.supplementalActivityFamilies(
        {widgetkit::ActivityFamily::small, widgetkit::ActivityFamily::medium});
  }
  return configuration;
}

widgetkit::ActivityConfiguration<TimerAttributes> TimerWidget::body() const {
  widgetkit::ActivityConfiguration<TimerAttributes> configuration(
      [](const TimerContext& context) -> ui::View { return TimerActivityView{context}; },
      [](const TimerContext& context) { return timerDynamicIsland(context); });
  if (offersActivityFamilies()) {
    // The timer offers only the small family, where the match widget offers small and medium.
    return configuration.supplementalActivityFamilies({widgetkit::ActivityFamily::small});
  }
  return configuration;
}

std::vector<widgetkit::Widget> exportWidgets::body() const {
  return {KourtWidget{}, TimerWidget{}};
}
