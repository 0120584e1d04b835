/*
 * Queues each InjectedEvent on the application as a callback to run after launch, in the given
 * order. deliver sends contrast events to the system contrast switch and URL events to the
 * application delegate. A bad value or a failed switch is reported and the event dropped.
 */
#include "host/injected_events.h"


#include "platform/foundation/diagnostics.h"
#include "platform/foundation/url.h"
#include "platform/uikit/ui_trait_collection.h"

namespace host {
namespace {

void deliver(uikit::UIApplication& application, const InjectedEvent& event) {
  if (event.kind == InjectedEvent::Kind::setContrast) {
    if (event.value != "high" && event.value != "normal") {
      foundation::reportDiagnostic(
          "kourtly", "--set-contrast takes \"high\" or \"normal\", not \"" + event.value +
                         "\"; the event is not delivered");
      return;
    }
    // A failed switch is only reported; the event ends here either way.
    auto switched = uikit::switchIncreaseContrast(event.value == "high");
    if (!switched) {
      foundation::reportDiagnostic(
          "kourtly", "the contrast is not changed: " + switched.error().debugDescription());
    }
    return;
  }
  // Contrast returns above because its value is no URL; both other kinds must parse as one.
  auto url = foundation::URL::make(event.value);
  if (!url) {
    foundation::reportDiagnostic(
        "kourtly", "\"" + event.value + "\" is not a URL; the event is not delivered");
    return;
  }
  auto delegate = application.delegate();
  // With no delegate, a URL event is dropped without a report, unlike a value that is not a URL.
  if (!delegate) return;
  if (event.kind == InjectedEvent::Kind::openURL) {
    delegate->applicationOpenURL(application, *url, {});
  } else {
    uikit::NSUserActivity activity{uikit::NSUserActivityTypeBrowsingWeb, *url};
    delegate->applicationContinueUserActivity(application, activity, [](auto) {});
  }
}

}  // namespace

void addEventsAfterLaunch(uikit::UIApplication& application,
                          const std::vector<InjectedEvent>& events) {
  for (const auto& event : events) {
    // The lambda captures event by value, so each callback holds its own copy and still works
    // after the events vector is gone.
    application.addEventAfterLaunch([event](uikit::UIApplication& app) { deliver(app, event); });
  }
}

}  // namespace host
