// The runtime class registry: classes registered under a runtime name and created by that name,
// the way the phone platform finds an application delegate or a generated catalog from a string.
//
// A created object is a runtime::Object; callers ask for the base they expect and get nothing when
// the class does not derive from it. Registration and lookup are thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace runtime {

// The root of every class that can be created by name.
class Object {
 public:
  virtual ~Object() = default;
};

class ClassRegistry {
 public:
  using Factory = std::function<std::shared_ptr<Object>()>;

  // The process's registry.
  static ClassRegistry& shared();

  // Registers (or replaces) the class `name`. Answers false when the name was already taken.
  bool registerClass(std::string name, Factory factory);
  void unregisterClassForTesting(std::string_view name);
  bool hasClass(std::string_view name) const;
  std::vector<std::string> classNames() const;

  // A new object of the class `name` (its `init`), or none when no such class is registered.
  std::shared_ptr<Object> createInstance(std::string_view name) const;

  // A new object of the class `name` when that class derives from Base; none otherwise.
  template <typename Base>
  std::shared_ptr<Base> createInstanceOf(std::string_view name) const {
    return std::dynamic_pointer_cast<Base>(createInstance(name));
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Factory> factories_;
};

// Registers T (default-constructed) under `name` when a static object of this type is built:
//   static runtime::ClassRegistration<AppDelegate> registration("Kourtly.AppDelegate");
template <typename T>
struct ClassRegistration {
  explicit ClassRegistration(std::string name) {
    ClassRegistry::shared().registerClass(
        std::move(name), [] { return std::static_pointer_cast<Object>(std::make_shared<T>()); });
  }
};

}  // namespace runtime
