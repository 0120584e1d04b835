#include "extension/widgets.h"

#include "extension/dynamic_islands.h"
#include "platform/foundation/process_info.h"

namespace {

// Families besides the lock screen are offered from iOS 18 on.
bool offersActivityFamilies() {
  return foundation::ProcessInfo::processInfo().isOperatingSystemAtLeast({18, 0, 0});
}

}  // namespace

widgetkit::ActivityConfiguration<KourtAttributes> KourtWidget::body() const {
  widgetkit::ActivityConfiguration<KourtAttributes> configuration(
      [](const KourtContext& context) -> ui::View { return KourtMainContentView{context}; },
      [](const KourtContext& context) { return matchDynamicIsland(context); });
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
    return configuration.supplementalActivityFamilies({widgetkit::ActivityFamily::small});
  }
  return configuration;
}

std::vector<widgetkit::Widget> exportWidgets::body() const {
  return {KourtWidget{}, TimerWidget{}};
}
