#pragma once
// The texts of the clock and the session length shown in the status bar and sidebar.

#include <ctime>
#include <string>

#include "core/app/system_basics.h"  // local_time

namespace quorinth {

// "1 day, 2 hours, 1 second"; "0 seconds" when no time has passed.
std::string format_session_length(long long elapsed_seconds);

// Local time on a 12-hour clock without the hour's leading zero: "9:05:07 PM".
std::string format_clock_12h(const std::tm& local_time);
std::string format_clock_12h_now();

// Seconds since the epoch on the wall clock, with a fraction.
double wall_clock_seconds();

}  // namespace quorinth
