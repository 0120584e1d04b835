// Date: a point in time, held as seconds since 2001-01-01 00:00:00 UTC (the reference date), as
// the phone platform holds it. Dates are plain values; equality and hashing are those of the
// double inside. Date::now() reads the one process clock (see clock.h).
#pragma once

#include <compare>

namespace foundation {

class Hasher;

class Date {
 public:
  // Seconds between 1970-01-01 and 2001-01-01.
  static constexpr double kTimeIntervalBetween1970AndReferenceDate = 978307200.0;

  constexpr Date() = default;
  static constexpr Date fromTimeIntervalSinceReferenceDate(double seconds) { return Date(seconds); }
  static constexpr Date fromTimeIntervalSince1970(double seconds) {
    return Date(seconds - kTimeIntervalBetween1970AndReferenceDate);
  }
  // The current date of the process clock.
  static Date now();

  constexpr double timeIntervalSinceReferenceDate() const { return seconds_; }
  constexpr double timeIntervalSince1970() const {
    return seconds_ + kTimeIntervalBetween1970AndReferenceDate;
  }
  constexpr double timeIntervalSince(Date other) const { return seconds_ - other.seconds_; }
  constexpr Date addingTimeInterval(double seconds) const { return Date(seconds_ + seconds); }

  constexpr bool operator==(const Date& other) const { return seconds_ == other.seconds_; }
  constexpr auto operator<=>(const Date& other) const { return seconds_ <=> other.seconds_; }

  void hash(Hasher& hasher) const;

 private:
  constexpr explicit Date(double seconds) : seconds_(seconds) {}
  double seconds_ = 0;
};

}  // namespace foundation
