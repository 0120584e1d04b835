/*
 * Keeps registrations in one list guarded by a mutex. A posting copies the matching registrations
 * under the lock and calls them after releasing it. Each registration is shared, so a copy stays
 * valid even after removeObserver erases it from the list, and its removed flag tells a posting
 * already under way to skip it.
 */
#include "platform/foundation/notification_center.h"

#include <algorithm>
#include <atomic>

namespace foundation {

struct NSNotificationCenter::Registration {
  const void* observer;
  std::optional<NSNotificationName> name;
  const void* object;
  std::function<void(const NSNotification&)> call;
  // It is atomic because removeObserver sets it under the lock while a posting on another thread
  // reads it without the lock.
  std::atomic<bool> removed{false};

  bool matches(const NSNotificationName& postedName, const void* sender) const {
    // An absent name matches every name, and a null object matches every sender.
    return (!name || *name == postedName) && (!object || object == sender);
  }
};

NSNotificationCenter& NSNotificationCenter::defaultCenter() {
  static auto* center = new NSNotificationCenter;  // lives as long as the process
  return *center;
}

void NSNotificationCenter::add(const void* observer, std::optional<NSNotificationName> name,
                               const void* object,
                               std::function<void(const NSNotification&)> call) {
  auto registration = std::make_shared<Registration>();
  registration->observer = observer;
  registration->name = std::move(name);
  registration->object = object;
  registration->call = std::move(call);
  std::lock_guard lock(mutex_);
  registrations_.push_back(std::move(registration));
}

void NSNotificationCenter::removeObserver(const void* observer,
                                          const std::optional<NSNotificationName>& name,
                                          const void* object) {
  std::lock_guard lock(mutex_);
  std::erase_if(registrations_, [&](const std::shared_ptr<Registration>& r) {
    // The optionals are compared as values. A removal for "ping" therefore leaves a registration
    // made for every name, and a removal naming an object leaves one made for any sender.
    bool hit =
        r->observer == observer && (!name || r->name == name) && (!object || r->object == object);
    // A posting that copied the registration before this removal skips it from now on.
    if (hit) r->removed = true;
    return hit;
  });
}

void NSNotificationCenter::postNotificationName(const NSNotificationName& name,
                                                const void* object) {
  // The observers are called outside the lock, so they may add and remove registrations.
  std::vector<std::shared_ptr<Registration>> matching;
  {
    std::lock_guard lock(mutex_);
    for (const auto& r : registrations_) {
      // The copy keeps registration order. A registration added by an observer during this posting
      // is not in it, so the next posting is the first to call it.
      if (r->matches(name, object)) matching.push_back(r);
    }
  }
  NSNotification notification{name, object};
  for (const auto& r : matching) {
    if (!r->removed) r->call(notification);
  }
}

}  // namespace foundation
