/*
 * Splits a count of seconds into days, hours, minutes and seconds, joining the non-zero parts with
 * commas, and writes a calendar time as 12-hour text. Nothing is kept between calls.
 */
#include "core/app/session_clock.h"

#include <chrono>
#include <cstdio>

namespace quorinth {
namespace {

void add_part(std::string& out, long long n, const char* singular, const char* plural) {
  if (n == 0) return;
  if (!out.empty()) out += ", ";
  out += std::to_string(n);
  out += ' ';
  out += n == 1 ? singular : plural;
}

}  // namespace

std::string format_session_length(long long elapsed_seconds) {
  // A negative length counts as zero. Each remainder then feeds the next smaller unit: 93784
  // leaves 7384 after 1 day, 184 after 2 hours, and 4 seconds after 3 minutes.
  long long s = elapsed_seconds < 0 ? 0 : elapsed_seconds;
  const long long days = s / 86400;
  s %= 86400;
  const long long hours = s / 3600;
  s %= 3600;
  const long long minutes = s / 60;
  s %= 60;
  std::string out;
  add_part(out, days, "day", "days");
  add_part(out, hours, "hour", "hours");
  add_part(out, minutes, "minute", "minutes");
  add_part(out, s, "second", "seconds");
  return out.empty() ? "0 seconds" : out;
}

std::string format_clock_12h(const std::tm& t) {
  // Hours 0 and 12 both leave 0 and read as 12, while 21 becomes 9.
  int hour = t.tm_hour % 12;
  if (hour == 0) hour = 12;
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d:%02d %s", hour, t.tm_min, t.tm_sec,
                t.tm_hour < 12 ? "AM" : "PM");
  return text;
}

std::string format_clock_12h_now() {
  return format_clock_12h(local_time(std::time(nullptr)));
}

double wall_clock_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace quorinth
