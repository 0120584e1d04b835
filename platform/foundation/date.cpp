/*
 * Takes the current date from the process clock and hashes a date by its seconds.
 */
#include "platform/foundation/date.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/hasher.h"

namespace foundation {

Date Date::now() { return Clock::now(); }

void Date::hash(Hasher& hasher) const { hasher.combine(seconds_); }

}  // namespace foundation
