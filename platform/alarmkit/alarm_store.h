// The alarm store: one SQLite file in the device folder that holds the app's scheduled alarms in
// the order they were scheduled. It outlives the process; several processes may use one file.
//
// Thread-safe: calls are serialised on one connection per process; a schedule that must see a
// consistent count runs in one immediate transaction. The connection is closed at exit, which
// leaves the one database file holding everything.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/alarmkit/alarm_manager.h"
#include "platform/foundation/error_or.h"

namespace alarmkit::detail {

class AlarmStore {
 public:
  enum class Insertion { inserted, limitReached, alreadyScheduled };

  // The store file of a device folder.
  static std::string pathInDevice(const std::string& deviceDirectory);

  explicit AlarmStore(std::string path) : path_(std::move(path)) {}

  // Adds the alarm unless `maxAlarms` are scheduled already or its identifier is taken.
  foundation::ErrorOr<Insertion> insert(const StoredAlarm& alarm, long maxAlarms) const;
  // False when no alarm of `id` was scheduled (then nothing changes).
  foundation::ErrorOr<bool> remove(const std::string& id) const;
  foundation::ErrorOr<std::vector<StoredAlarm>> all() const;
  foundation::ErrorOr<std::optional<StoredAlarm>> find(const std::string& id) const;

 private:
  std::string path_;
};

}  // namespace alarmkit::detail
