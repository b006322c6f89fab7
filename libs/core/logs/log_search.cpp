#include "core/logs/log_search.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "core/app/system_basics.h"
#include "core/app/utf8_path.h"
#include "core/logs/caseless_find.h"
#include "core/text/shown_text.h"
#include "core/text/text_lines.h"
#include "core/text/utf8.h"


namespace quorinth {
namespace fs = std::filesystem;
namespace {

constexpr std::array<std::string_view, 12> MONTHS = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// The whole text must be one decimal number that fits an int: "07" gives 7, while "12a", " 7" and
// an empty text give nothing. A leading minus is accepted, so callers that want digits only must
// check first.
std::optional<int> whole_number(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, since it indexes the table directly.
int days_in(int year, int month) {
  static constexpr std::array<int, 12> DAYS = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : DAYS[static_cast<std::size_t>(month - 1)];
}

// (readable, year, month, day) of "March 7, 2024"; unreadable keys sort after all others.
std::tuple<bool, int, int, int> date_parts(const std::string& key) {
  // For "March 7, 2024" the space is at 5 and the comma at 7, so the day is the one character from
  // 6 and the year starts at 9.
  const auto space = key.find(' ');
  const auto comma = key.find(", ");
  if (space == std::string::npos || comma == std::string::npos || comma < space) {
    return {false, 0, 0, 0};
  }
  const int month = english_month_number(std::string_view(key).substr(0, space));
  const auto day = whole_number(std::string_view(key).substr(space + 1, comma - space - 1));
  const auto year = whole_number(std::string_view(key).substr(comma + 2));
  if (month == 0 || !day || !year) return {false, 0, 0, 0};
  return {true, *year, month, *day};
}

std::string two_decimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// Works in a single pass over the input, so the ampersands of inserted entities are not escaped
// again. Both quote characters are covered, which lets the result stand inside an attribute too.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#x27;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Undecodable bytes are dropped rather than replaced: the entry is read aloud. Nearly every line
// is valid and is used as it stands; only the others are copied, into the scratch string.
std::string_view decoded(std::string_view bytes, std::string& scratch) {
  // Start of the run not yet copied to scratch. If the third byte of a five-byte line is invalid
  // and has length 1, bytes 0 and 1 are appended, this becomes 3, and the last two bytes follow
  // after the loop.
  std::size_t kept_from = 0;
  bool copied = false;
  for (std::size_t pos = 0; pos < bytes.size();) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Utf8Char ch = utf8_char_at(bytes, pos);
    if (!ch.valid) {
      if (!copied) scratch.clear();
      copied = true;
      scratch.append(bytes.substr(kept_from, pos - kept_from));
      kept_from = pos + ch.length;
    }
    pos += ch.length;
  }
  if (!copied) return bytes;
  scratch.append(bytes.substr(kept_from));
  // The result views either the input or the scratch string, so it holds only until either of them
  // changes.
  return scratch;
}

// A matching line as the player was shown it: the log keeps what the server sent, controls
// and overrides included, and an entry is read aloud and put on the clipboard.
std::string_view entry_text(std::string_view bytes, std::string& scratch, std::string& shown) {
  const std::string_view line = decoded(bytes, scratch);
  if (!needs_cleaning(line)) return strip_space(line);
  shown = shown_text(line);
  return strip_space(shown);
}

// Files are read in slices into one buffer per searching thread rather than mapped: the reused
// slice stays in the processor's cache while it is scanned, where a fresh mapping per file costs
// page faults, a flush of the address cache on unmapping, and a scan that waits on memory.
constexpr std::size_t SLICE_BYTES = 256 * 1024;

// Lines never straddle a scan: each slice is searched up to its last line break and the
// unfinished line moves to the front of the buffer for the next read. A line longer than the
// buffer grows it.
// Past this many bytes of a file's entries only where its lines start is kept.
constexpr std::size_t KEPT_ENTRY_BYTES = 32 * 1024;

template <typename ReadSome>
void collect_slices(ReadSome&& read_some, const CaselessFinder& finder, std::string& buffer,
                    FileMatches& out) {
  if (buffer.size() < SLICE_BYTES) buffer.resize(SLICE_BYTES);
  std::uint64_t buffer_offset = 0;  // where in the file the buffer's first byte is
  bool keeping = true;
  std::string scratch;
  std::string shown;
  const auto add = [&](std::string_view line) {
    ++out.count;
    out.starts.push_back(buffer_offset + static_cast<std::uint64_t>(line.data() - buffer.data()));
    if (!keeping) return;
    append_match_entry(out.entries, entry_text(line, scratch, shown));
    out.entries += '\n';
    if (out.entries.size() > KEPT_ENTRY_BYTES) {
      keeping = false;
      std::string().swap(out.entries);
    }
  };
  const struct Settle {
    FileMatches& out;
    const bool& keeping;
    ~Settle() {
      if (keeping) std::vector<std::uint64_t>().swap(out.starts);
    }
  } settle{out, keeping};
  std::size_t kept = 0;
  for (;;) {
    if (kept == buffer.size()) buffer.resize(buffer.size() * 2);
    const std::size_t got = read_some(buffer.data() + kept, buffer.size() - kept);
    const std::string_view filled(buffer.data(), kept + got);
    if (got == 0) {
      if (!filled.empty()) for_each_matching_line(filled, finder, add);
      return;
    }
    const auto last_break = filled.substr(kept).rfind('\n');
    if (last_break == std::string_view::npos) {
      kept = filled.size();
      continue;
    }
    const std::size_t whole = kept + last_break + 1;
    for_each_matching_line(filled.substr(0, whole), finder, add);
    kept = filled.size() - whole;
    std::memmove(buffer.data(), buffer.data() + whole, kept);
    buffer_offset += whole;
  }
}

// The file's matching lines; throws when it cannot be read.
FileMatches search_file(const fs::path& file, const CaselessFinder& finder, std::string& buffer) {
  FileMatches matches;
  matches.file = file;
  ReadOnlyFile in(file);
  const auto read_some = [&in](char* into, std::size_t room) { return in.read_some(into, room); };
  collect_slices(read_some, finder, buffer, matches);
  return matches;
}

// Folder by folder, so that a folder that cannot be listed or an entry that cannot be examined
// (a dangling link) costs only itself: every readable day file is still searched. Linked
// folders are not entered, which also keeps a link loop from running forever.
std::vector<fs::path> log_files_below(const fs::path& root) {
  std::vector<fs::path> files;
  // Folders still to be listed, used as a stack in place of recursion. The order of the returned
  // files follows the directory listing and carries no meaning.
  std::vector<fs::path> folders{root};
  while (!folders.empty()) {
    const fs::path folder = std::move(folders.back());
    folders.pop_back();
    std::error_code error;
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
      std::error_code entry_error;
      // status() follows links, so a linked file is searched like any other, and a linked folder
      // has to be recognised by the separate is_symlink test.
      const fs::file_status status = it->status(entry_error);
      if (entry_error) continue;
      if (fs::is_directory(status)) {
        if (!it->is_symlink(entry_error) && !entry_error) folders.push_back(it->path());
      } else if (fs::is_regular_file(status) && it->path().extension() == ".txt") {
        files.push_back(it->path());
      }
    }
  }
  return files;
}

}  // namespace

std::string_view english_month_name(int month) {
  return month >= 1 && month <= 12 ? MONTHS[static_cast<std::size_t>(month - 1)]
                                   : std::string_view();
}

// Matches the full English name with its exact capitalisation; 0 means no month.
int english_month_number(std::string_view name) {
  for (std::size_t i = 0; i < MONTHS.size(); ++i) {
    if (MONTHS[i] == name) return static_cast<int>(i) + 1;
  }
  return 0;
}

fs::path log_file_path(const fs::path& app_dir, std::string_view session, int year, int month,
                       int day) {
  return app_dir / "logs" / path_from_utf8(session) / std::to_string(year) /
         std::string(english_month_name(month)) / (std::to_string(day) + ".txt");
}

std::string date_key_of(const fs::path& file) {
  const fs::path month = file.parent_path();
  return path_to_utf8(month.filename()) + " " + path_to_utf8(file.stem()) + ", " +
         path_to_utf8(month.parent_path().filename());
}

// Compares year, month and day as numbers, so "December 31, 2023" comes before "March 7, 2024"
// although its month is later. Two unreadable keys fall back to text order, which keeps the
// ordering consistent for sorting.
bool date_key_before(const std::string& a, const std::string& b) {
  const auto pa = date_parts(a);
  const auto pb = date_parts(b);
  if (std::get<0>(pa) != std::get<0>(pb)) return std::get<0>(pa);
  if (!std::get<0>(pa)) return a < b;
  return std::make_tuple(std::get<1>(pa), std::get<2>(pa), std::get<3>(pa)) <
         std::make_tuple(std::get<1>(pb), std::get<2>(pb), std::get<3>(pb));
}

// Moves a closing bracketed part to the end: "Hello [12:30]" becomes "Hello - 12:30". The
// bracket's content is not checked to be a time. The line must come without trailing space or line
// break, or its final bracket is not recognised.
void append_match_entry(std::string& out, std::string_view line) {
  const auto open = line.rfind('[');
  if (line.ends_with(']') && open != std::string_view::npos) {
    std::string_view time = line.substr(open + 1);
    while (time.ends_with(']')) time.remove_suffix(1);
    out.append(strip_space(line.substr(0, open))).append(" - ").append(time);
    return;
  }
  out.append(line).append(" - Unknown time");
}

std::string match_entry(std::string_view line) {
  std::string entry;
  // 15 is the length of " - Unknown time", the longest text that is added.
  entry.reserve(line.size() + 15);
  append_match_entry(entry, line);
  return entry;
}

// Adds up the counts taken during the search without touching the disk, so it can differ from the
// number of entries walked later if a file has changed since.
std::size_t DayMatches::size() const {
  std::size_t n = 0;
  for (const FileMatches& matches : files_) n += matches.count;
  return n;
}

namespace {

// The lines starting at `starts` (ascending), each without its line break; false when the file
// cannot be read. Where matches are dense the whole file is read at once, else a piece at each
// line, so that a rare word's one or two lines do not cost every day's whole file.
bool read_lines_at(const fs::path& file, const std::vector<std::uint64_t>& starts,
                   std::string& content, const std::function<void(std::string_view)>& on_line) {
  constexpr std::size_t PIECE = 4096;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const auto end = in.tellg();
  if (end < 0) return false;
  const auto size = static_cast<std::uint64_t>(end);
  in.seekg(0);
  // Reading a whole day file costs about as much as sixteen separate pieces of it.
  if (starts.size() * 16 * PIECE >= size) {
    // Ten starts, for example, choose this branch for files of up to 655360 bytes.
    content.resize(static_cast<std::size_t>(size));
    in.read(content.data(), static_cast<std::streamsize>(size));
    // Fewer bytes may arrive than the size promised; the text is cut to what was really read.
    content.resize(static_cast<std::size_t>(in.gcount()));
    const std::string_view text(content);
    for (const std::uint64_t start : starts) {
      if (start >= text.size()) break;  // the file was cut short since
      const auto rest = text.substr(static_cast<std::size_t>(start));
      on_line(rest.substr(0, rest.find('\n')));
    }
    return true;
  }
  for (const std::uint64_t start : starts) {
    // The starts ascend, so once one lies past the end the rest do too.
    if (start >= size) break;
    // An earlier piece may have run into the end of the file, and the stream would refuse to seek
    // until that state is cleared.
    in.clear();
    in.seekg(static_cast<std::streamoff>(start));
    content.clear();
    for (;;) {
      const std::size_t had = content.size();
      content.resize(had + PIECE);
      in.read(content.data() + had, static_cast<std::streamsize>(PIECE));
      content.resize(had + static_cast<std::size_t>(in.gcount()));
      // The search resumes at the newly read piece; the bytes before it had no line feed.
      const auto line_end = content.find('\n', had);
      if (line_end != std::string::npos) {
        content.resize(line_end);
        break;
      }
      if (!in) break;  // the file's last line
    }
    on_line(content);
  }
  return true;
}

}  // namespace

void DayMatches::for_each_entry(const std::function<void(std::string_view)>& on_entry) const {
  std::string content;
  std::string scratch;
  std::string shown;
  std::string entry;
  const std::function<void(std::string_view)> on_line = [&](std::string_view line) {
    entry.clear();
    append_match_entry(entry, entry_text(line, scratch, shown));
    on_entry(entry);
  };
  for (const FileMatches& matches : files_) {
    if (!matches.starts.empty()) {
      read_lines_at(matches.file, matches.starts, content, on_line);
      continue;
    }
    const std::string_view kept(matches.entries);
    for (std::size_t from = 0; from < kept.size();) {
      const std::size_t end = kept.find('\n', from);
      on_entry(kept.substr(from, end - from));
      from = end + 1;
    }
  }
}

std::vector<std::string> DayMatches::entries() const {
  std::vector<std::string> out;
  for_each_entry([&out](std::string_view entry) { out.emplace_back(entry); });
  return out;
}

// Files without matches are left out.
void DayMatches::add_file(FileMatches matches) {
  if (matches.count != 0) files_.push_back(std::move(matches));
}

std::optional<CalendarDate> parse_us_date(std::string_view text) {
  const auto first = text.find('/');
  // Without a first slash the second is npos as well; searching from npos + 1 would wrap round to
  // the beginning.
  const auto second = first == std::string_view::npos ? first : text.find('/', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view m = text.substr(0, first);
  const std::string_view d = text.substr(first + 1, second - first - 1);
  const std::string_view y = text.substr(second + 1);
  // Rules out signs and a third slash, which would land in the year part. With the length limits
  // checked below, it guarantees that the whole_number results can be dereferenced.
  const auto digits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (m.empty() || m.size() > 2 || d.empty() || d.size() > 2 || y.size() != 4 || !digits(m) ||
      !digits(d) || !digits(y)) {
    return std::nullopt;
  }
  const CalendarDate date{*whole_number(y), *whole_number(m), *whole_number(d)};
  // The month range is tested first because days_in indexes by it. "2/29/2024" passes, "2/29/2023"
  // does not.
  if (date.month < 1 || date.month > 12 || date.day < 1 ||
      date.day > days_in(date.year, date.month) || date.year < 1) {
    return std::nullopt;
  }
  return date;
}

std::size_t LogSearchResults::count() const {
  std::size_t n = 0;
  for (const auto& [key, entries] : days) n += entries.size();
  return n;
}

std::vector<std::string> LogSearchResults::ordered_days() const {
  std::vector<std::string> keys;
  for (const auto& [key, entries] : days) keys.push_back(key);
  std::stable_sort(keys.begin(), keys.end(), date_key_before);
  return keys;
}

LogSearchResults search_logs(const fs::path& session_logs, std::string_view term,
                             const std::function<void(const std::string&)>& on_read_error) {
  const auto started = std::chrono::steady_clock::now();
  const CaselessFinder needle(term);

  const std::vector<fs::path> files = log_files_below(session_logs);

  struct FileResult {
    FileMatches matches;
    std::string error;
  };
  std::vector<FileResult> per_file(files.size());
  const unsigned processors = std::thread::hardware_concurrency();
  const std::size_t pool_size =
      processors == 0 ? 8 : std::min<std::size_t>(16, std::max<std::size_t>(4, 2 * processors));
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    std::string buffer;
    for (std::size_t i = next++; i < files.size(); i = next++) {
      if (std::distance(files[i].begin(), files[i].end()) < 4) continue;
      try {
        per_file[i].matches = search_file(files[i], needle, buffer);
      } catch (const std::exception& e) {
        per_file[i].error = "Error reading " + path_to_utf8(files[i]) + ": " + e.what();
      }
    }
  };
  std::vector<std::thread> pool;
  for (std::size_t t = 0; t < std::min(pool_size, files.size()); ++t) pool.emplace_back(work);
  for (auto& thread : pool) thread.join();

  LogSearchResults results;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!per_file[i].error.empty()) {
      if (on_read_error) {
        on_read_error(per_file[i].error);
      } else {
        std::fprintf(stderr, "%s\n", per_file[i].error.c_str());
      }
      continue;
    }
    if (per_file[i].matches.count == 0) continue;
    results.days[date_key_of(files[i])].add_file(std::move(per_file[i].matches));
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
  results.summary = "Summary completed in " + two_decimals(elapsed.count()) + " seconds.";
  return results;
}

// Each day ends with two empty lines, and the summary closes the text without a line break.
std::string log_matches_text(const LogSearchResults& results) {
  std::string out;
  for (const std::string& key : results.ordered_days()) {
    out.append("Matches for: ").append(key).append("\n");
    results.days.at(key).for_each_entry(
        [&out](std::string_view entry) { out.append(entry).append("\n"); });
    out.append("\n\n");
  }
  out += results.summary;
  return out;
}

// The term, day keys, entries and summary are all escaped before they enter the markup, since they
// may contain characters that HTML would interpret.
std::string log_matches_html(const LogSearchResults& results, std::string_view term) {
  std::vector<std::string> lines = {
      "<!DOCTYPE html>",
      "<html lang='en'>",
      "<head><meta charset='UTF-8'>",
      "<title>Log Matches</title>",
      "<style>",
      "body{font-family:sans-serif;padding:20px;}",
      "h2{margin-top:40px;}",
      "li{margin-bottom:4px;}",
      ".download-link{display:inline-block;margin-bottom:20px;font-weight:bold;}",
      "</style>",
      "</head><body>",
      "<h1>Log Matches for: '" + html_escape(term) + "'</h1>",
      "<a class='download-link' href='log_matches.html' download>\xF0\x9F\x93\xA5 Download as "
      "HTML</a><br>",
      "<a class='download-link' href='log_matches.txt' download>\xF0\x9F\x93\x84 Download as "
      "Plain Text</a>",
  };
  for (const std::string& key : results.ordered_days()) {
    lines.push_back("<h2>" + html_escape(key) + "</h2>");
    lines.emplace_back("<ul>");
    results.days.at(key).for_each_entry([&lines](std::string_view entry) {
      lines.push_back("<li>" + html_escape(entry) + "</li>");
    });
    lines.emplace_back("</ul><br><br><br>");
  }
  lines.push_back("<p><em>" + html_escape(results.summary) + "</em></p>");
  lines.emplace_back("</body></html>");
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Line breaks go between the lines only, so the page has none at its end.
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace quorinth
