#pragma once
// Reading the session logs back: the file of a given day, and a search of every day's file of
// the session for a term, matched as bytes in the files on a pool of threads, with the matching
// lines grouped by day as plain text and as an HTML page (built from the files again). Pure functions and one
// blocking search; the caller decides the threads and what the player hears.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorinth {

// "January" for 1 … "December" for 12: the month folders of the session logs.
std::string_view english_month_name(int month);
// 1 to 12 for a month folder's name; 0 for any other name.
int english_month_number(std::string_view name);

// logs/{session}/{year}/{Month}/{day}.txt below `app_dir`, as the session logger writes them.
std::filesystem::path log_file_path(const std::filesystem::path& app_dir, std::string_view session,
                                    int year, int month, int day);

// "{month} {day}, {year}" from a log file's folders and name ("March 7, 2024").
std::string date_key_of(const std::filesystem::path& file);

// Day order of date keys: by year, month and day; keys that cannot be read so come last.
bool date_key_before(const std::string& a, const std::string& b);

// "{text} - {time}" from a matching line (already trimmed): the time is taken from a final
// bracketed stamp, else "Unknown time".
std::string match_entry(std::string_view line);
// The same entry, added to the end of `out`.
void append_match_entry(std::string& out, std::string_view line);

// One day file's matching lines: their entries while they are few, else where each line
// starts, to be read back when the entries are wanted. A common word matches millions of lines,
// and an entry kept for each cost several times the search itself in fresh memory.
struct FileMatches {
  std::filesystem::path file;
  std::size_t count = 0;
  std::string entries;                // each entry followed by a line break; empty when dropped
  std::vector<std::uint64_t> starts;  // ascending; empty when the entries are kept
};

// One day's matching lines, in line order.
class DayMatches {
 public:
  std::size_t size() const;
  bool empty() const { return size() == 0; }
  // Each entry in line order. Of lines read back, a file that can no longer be read adds
  // nothing and a line cut short since the search still gives its entry.
  void for_each_entry(const std::function<void(std::string_view entry)>& on_entry) const;
  std::vector<std::string> entries() const;

  void add_file(FileMatches matches);

 private:
  std::vector<FileMatches> files_;
};

// Month 1 to 12 / day / four-digit year, each of the first two in one or two digits; nothing
// unless it is a real date.
struct CalendarDate {
  int year;
  int month;
  int day;
};
std::optional<CalendarDate> parse_us_date(std::string_view text);

struct LogSearchResults {
  // Date key -> entries in line order.
  std::map<std::string, DayMatches> days;
  std::string summary;  // "Summary completed in 0.12 seconds."
  std::size_t count() const;
  // Date keys in day order.
  std::vector<std::string> ordered_days() const;
};

// Searches every ".txt" file below `session_logs` for `term` (case folded for ASCII letters),
// on min(16, max(4, 2 x processors)) threads. Blocks until done. `on_read_error` receives
// "Error reading {path}: {error}" for a file that could not be read.
// Without `on_read_error` the message goes to standard error.
LogSearchResults search_logs(
    const std::filesystem::path& session_logs, std::string_view term,
    const std::function<void(const std::string& message)>& on_read_error = {});

std::string log_matches_text(const LogSearchResults& results);
std::string log_matches_html(const LogSearchResults& results, std::string_view term);

}  // namespace quorinth
