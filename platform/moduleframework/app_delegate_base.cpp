/*
 * Implements the application-delegate fan-out: each callback walks the registry's subscribers in
 * order on the main thread. Launch and the void callbacks ignore answers, and open-URL ors them.
 * Continue-user-activity gives each subscriber its own handler and gathers their objects in
 * shared, mutex-guarded state that outlives the call, so the caller's handler fires once, after
 * the loop has ended and every asked subscriber has answered.
 */
#include "platform/moduleframework/app_delegate_base.h"

#include <mutex>

namespace moduleframework {

namespace {
const std::vector<std::shared_ptr<AppDelegateSubscriber>>& subscribers() {
  return SubscriberRegistry::shared().subscribers();
}
}  // namespace

AppDelegateBase::AppDelegateBase() { ensureFrameworkLoaded(); }

bool AppDelegateBase::applicationDidFinishLaunchingWithOptions(
    uikit::UIApplication& application, const std::optional<uikit::LaunchOptions>& options) {
  KOURTLY_DCHECK_ON_SEQUENCE(mainThread_);
  // Answers are ignored, so launch returns true even when every subscriber answers false or none
  // implements it.
  for (const auto& subscriber : subscribers()) {
    (void)subscriber->applicationDidFinishLaunchingWithOptions(application, options);
  }
  return true;
}

bool AppDelegateBase::applicationOpenURL(uikit::UIApplication& application,
                                         const foundation::URL& url,
                                         const uikit::OpenURLOptions& options) {
  KOURTLY_DCHECK_ON_SEQUENCE(mainThread_);
  // The subscriber call stands left of the or so that it is always evaluated; with handled on the
  // left, every subscriber after the first true answer would be skipped.
  bool handled = false;
  for (const auto& subscriber : subscribers()) {
    // Every subscriber is asked, also after one has taken the URL.
    handled = subscriber->applicationOpenURL(application, url, options).value_or(false) || handled;
  }
  return handled;
}

bool AppDelegateBase::applicationContinueUserActivity(
    uikit::UIApplication& application, const uikit::NSUserActivity& userActivity,
    uikit::RestorationHandler restorationHandler) {
  KOURTLY_DCHECK_ON_SEQUENCE(mainThread_);
  // Each asked subscriber gets a handler of its own; the given handler runs once, after the
  // fan-out is over and every asked subscriber has called back, with everything they passed.
  // A subscriber that does not implement the callback is not asked.
  struct Gathering {
    std::mutex mutex;
    std::vector<bool> answered;  // by slot
    std::vector<bool> asked;     // by slot
    size_t askedCount = 0;
    size_t answeredAskedCount = 0;
    bool fanOutDone = false;
    uikit::RestorableObjects objects;
    uikit::RestorationHandler forward;

    // With the lock held: the handler to call now, if every asked subscriber has answered.
    uikit::RestorationHandler takeForwardIfComplete() {
      // fanOutDone stops a handler called during its own subscriber's call from forwarding early,
      // and an askedCount of zero means the forward is never taken.
      if (!fanOutDone || askedCount == 0 || answeredAskedCount < askedCount) return nullptr;
      uikit::RestorationHandler taken = std::move(forward);
      // Cleared explicitly because a moved-from std::function has an unspecified state; later
      // checks then return nothing, so the handler runs at most once.
      forward = nullptr;  // taken once
      return taken;
    }
  };
  auto gathering = std::make_shared<Gathering>();
  gathering->forward = std::move(restorationHandler);
  const auto& list = subscribers();
  gathering->answered.assign(list.size(), false);
  gathering->asked.assign(list.size(), false);

  // Runs the taken handler outside the lock, with the gathered objects moved out; it gets a value
  // even when nothing was gathered.
  auto callForward = [gathering](uikit::RestorationHandler handler) {
    if (!handler) return;
    uikit::RestorableObjects objects;
    {
      std::lock_guard lock(gathering->mutex);
      objects = std::move(gathering->objects);
    }
    handler(std::move(objects));
  };

  bool handled = false;
  for (size_t slot = 0; slot < list.size(); ++slot) {
    uikit::RestorationHandler own = [gathering, slot,
                                     callForward](std::optional<uikit::RestorableObjects> objects) {
      uikit::RestorationHandler ready;
      {
        std::lock_guard lock(gathering->mutex);
        if (gathering->answered[slot]) return;  // one answer per subscriber
        gathering->answered[slot] = true;
        if (objects) {
          for (auto& object : *objects) gathering->objects.push_back(std::move(object));
        }
        // Exactly one of this line and the check after the subscriber call counts a slot: a
        // handler called inside its own subscriber's call still finds asked false, so the loop
        // counts it once the answer returns. A subscriber that answered nullopt but still calls
        // its handler adds objects and is never counted.
        if (gathering->asked[slot]) gathering->answeredAskedCount += 1;
        ready = gathering->takeForwardIfComplete();
      }
      callForward(std::move(ready));
    };
    std::optional<bool> answer =
        list[slot]->applicationContinueUserActivity(application, userActivity, std::move(own));
    // Example: a (asked), skip (nullopt) and b (asked) give askedCount 2; if b answers first, 1 <
    // 2 and nothing is forwarded until a answers.
    if (!answer.has_value()) continue;
    handled = *answer || handled;
    std::lock_guard lock(gathering->mutex);
    gathering->asked[slot] = true;
    gathering->askedCount += 1;
    if (gathering->answered[slot]) gathering->answeredAskedCount += 1;
  }
  uikit::RestorationHandler ready;
  {
    std::lock_guard lock(gathering->mutex);
    gathering->fanOutDone = true;
    ready = gathering->takeForwardIfComplete();
  }
  callForward(std::move(ready));
  return handled;
}

void AppDelegateBase::applicationDidBecomeActive(uikit::UIApplication& application) {
  KOURTLY_DCHECK_ON_SEQUENCE(mainThread_);
  // The void callbacks have no answer to combine and run in registration order.
  for (const auto& s : subscribers()) s->applicationDidBecomeActive(application);
}
void AppDelegateBase::applicationWillResignActive(uikit::UIApplication& application) {
  KOURTLY_DCHECK_ON_SEQUENCE(mainThread_);
  for (const auto& s : subscribers()) s->applicationWillResignActive(application);
}
void AppDelegateBase::applicationDidEnterBackground(uikit::UIApplication& application) {
  KOURTLY_DCHECK_ON_SEQUENCE(mainThread_);
  for (const auto& s : subscribers()) s->applicationDidEnterBackground(application);
}
void AppDelegateBase::applicationWillEnterForeground(uikit::UIApplication& application) {
  KOURTLY_DCHECK_ON_SEQUENCE(mainThread_);
  for (const auto& s : subscribers()) s->applicationWillEnterForeground(application);
}
void AppDelegateBase::applicationWillTerminate(uikit::UIApplication& application) {
  KOURTLY_DCHECK_ON_SEQUENCE(mainThread_);
  for (const auto& s : subscribers()) s->applicationWillTerminate(application);
}

}  // namespace moduleframework
