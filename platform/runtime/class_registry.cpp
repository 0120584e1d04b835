/*
 * Keeps the name-to-factory table behind one mutex, which every method locks. createInstance
 * copies the factory out under the lock and calls it after the lock is released. classNames sorts
 * the names, because the unordered map keeps no order.
 */
#include "platform/runtime/class_registry.h"

#include <algorithm>

namespace runtime {

ClassRegistry& ClassRegistry::shared() {
  static ClassRegistry* registry = new ClassRegistry;  // never destroyed: used by static objects
  return *registry;
}

bool ClassRegistry::registerClass(std::string name, Factory factory) {
  std::lock_guard lock(mutex_);
  // insert_or_assign replaces an existing factory but reports false for it. So a second
  // registration of "Zoo.Dog" wins, yet the caller learns that the name was already taken.
  auto [it, inserted] = factories_.insert_or_assign(std::move(name), std::move(factory));
  return inserted;
}

void ClassRegistry::unregisterClassForTesting(std::string_view name) {
  std::lock_guard lock(mutex_);
  factories_.erase(std::string(name));
}

bool ClassRegistry::hasClass(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return factories_.count(std::string(name)) != 0;
}

std::vector<std::string> ClassRegistry::classNames() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& [name, factory] : factories_) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

std::shared_ptr<Object> ClassRegistry::createInstance(std::string_view name) const {
  Factory factory;
  {
    std::lock_guard lock(mutex_);
    auto it = factories_.find(std::string(name));
    if (it == factories_.end()) return nullptr;
    // The copy keeps the factory callable even if another thread replaces or erases the entry once
    // the lock is released.
    factory = it->second;
  }
  // Created outside the lock: an initialiser may itself look up classes.
  return factory();
}

}  // namespace runtime
