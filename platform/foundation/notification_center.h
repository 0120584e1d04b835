// The notification centre: observers registered by notification name and sender, called when a
// matching notification is posted.
//
// Observers are called synchronously on the posting thread, in registration order. The centre
// holds each observer weakly: once the observer is gone it is no longer called. Every function
// is thread-safe; a removal takes effect for every posting that starts after it returns, and an
// observer may remove itself (or others) while it is being called.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace foundation {

using NSNotificationName = std::string;

struct NSNotification {
  NSNotificationName name;
  const void* object = nullptr;  // the sender, or none
};

class NSNotificationCenter {
 public:
  // The process's default centre.
  static NSNotificationCenter& defaultCenter();

  // Calls `selector` on `observer` for every posting of `name` (of every name when none) by
  // `object` (by any sender when null). The centre keeps the observer weakly; a null one is not
  // registered.
  template <typename T>
  void addObserver(const std::shared_ptr<T>& observer, void (T::*selector)(const NSNotification&),
                   std::optional<NSNotificationName> name, const void* object) {
    if (!observer) return;
    std::weak_ptr<T> weak = observer;
    add(observer.get(), std::move(name), object, [weak, selector](const NSNotification& n) {
      if (auto target = weak.lock()) ((*target).*selector)(n);
    });
  }

  // Removes the observer's registrations for `name` (every name when none) and `object` (every
  // sender when null).
  void removeObserver(const void* observer, const std::optional<NSNotificationName>& name,
                      const void* object);
  void removeObserver(const void* observer) { removeObserver(observer, std::nullopt, nullptr); }

  void postNotificationName(const NSNotificationName& name, const void* object);

 private:
  struct Registration;
  void add(const void* observer, std::optional<NSNotificationName> name, const void* object,
           std::function<void(const NSNotification&)> call);

  std::mutex mutex_;
  std::vector<std::shared_ptr<Registration>> registrations_;
};

}  // namespace foundation
