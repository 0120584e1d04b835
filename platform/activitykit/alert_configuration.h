// ActivityKit's alert configuration: the sound a system alert plays (used by system alarms as
// well as by live-activity alerts). Plain values; thread-safe to copy.
#pragma once

#include <string>

namespace activitykit {

struct AlertConfiguration {
  class AlertSound {
   public:
    // The system's default alert sound.
    static AlertSound defaultSound() { return AlertSound("default"); }
    const std::string& name() const { return name_; }
    bool operator==(const AlertSound&) const = default;

   private:
    explicit AlertSound(std::string name) : name_(std::move(name)) {}
    std::string name_;
  };
};

}  // namespace activitykit
