// Environment values of the view framework: what a view reads from where it is drawn rather
// than from its creator (colour scheme, the moment and the system version the drawing is made
// for, and keys that other layers add, such as the activity family). A view binds a value with a
// field `Environment<Key>`; reading it during a build gives the value of that build's
// environment. Values are plain; each build reads its own thread's environment, so builds on
// different threads do not interfere.
#pragma once

#include <any>
#include <map>
#include <typeindex>

#include "platform/foundation/date.h"
#include "platform/foundation/operating_system_version.h"

namespace ui {

enum class ColorScheme { light, dark };

struct ColorSchemeKey {
  using Value = ColorScheme;
  static Value defaultValue() { return ColorScheme::light; }
};

// The moment a drawing is made for (a widget's entry date): timers and countdowns are drawn
// against it. An environment that names none reads the process clock at each read.
struct DateKey {
  using Value = foundation::Date;
  static Value defaultValue();
};

// The system version a drawing is made for. An environment that names none answers the running
// system's version (foundation::ProcessInfo).
struct SystemVersionKey {
  using Value = foundation::OperatingSystemVersion;
  static Value defaultValue();
};

class EnvironmentValues {
 public:
  template <typename Key>
  typename Key::Value get() const {
    auto it = values_.find(std::type_index(typeid(Key)));
    if (it == values_.end()) return Key::defaultValue();
    return std::any_cast<typename Key::Value>(it->second);
  }
  template <typename Key>
  void set(typename Key::Value value) {
    values_[std::type_index(typeid(Key))] = std::move(value);
  }
  template <typename Key>
  bool contains() const {
    return values_.count(std::type_index(typeid(Key))) != 0;
  }

  ColorScheme colorScheme() const { return get<ColorSchemeKey>(); }
  void setColorScheme(ColorScheme scheme) { set<ColorSchemeKey>(scheme); }
  foundation::Date date() const { return get<DateKey>(); }
  void setDate(foundation::Date date) { set<DateKey>(date); }
  foundation::OperatingSystemVersion systemVersion() const { return get<SystemVersionKey>(); }
  void setSystemVersion(foundation::OperatingSystemVersion version) {
    set<SystemVersionKey>(version);
  }

  // The environment of the build running on this thread; the default one outside a build.
  static const EnvironmentValues& current();

 private:
  std::map<std::type_index, std::any> values_;
};

// A field of a view bound to an environment value; the creator does not pass it.
template <typename Key>
class Environment {
 public:
  typename Key::Value operator*() const { return EnvironmentValues::current().get<Key>(); }
  typename Key::Value wrappedValue() const { return **this; }
};

}  // namespace ui
