#include "core/logs/log_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace quorinth {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(log_search, entries_take_the_time_from_a_final_bracketed_stamp) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"You say hi.\t[2024-03-07 10:00:00.123]", "You say hi. - 2024-03-07 10:00:00.123"},
      {"a [b]]]", "a - b"},
      {"[only]", " - only"},
      {"no stamp here", "no stamp here - Unknown time"},
      {"closing] only", "closing] only - Unknown time"},
  };
  for (const auto& [line, entry] : cases) EXPECT_EQ(match_entry(line), entry) << line;
}

TEST(log_search, typed_dates_must_be_real_days_in_month_day_year_order) {
  struct Case {
    const char* text;
    bool valid;
    int year, month, day;
  };
  const std::vector<Case> cases = {
      {"1/5/2024", true, 2024, 1, 5},   {"01/05/2024", true, 2024, 1, 5},
      {"2/29/2024", true, 2024, 2, 29}, {"2/29/2023", false, 0, 0, 0},
      {"13/1/2024", false, 0, 0, 0},    {"4/31/2024", false, 0, 0, 0},
      {"1/5/24", false, 0, 0, 0},       {" 1/5/2024", false, 0, 0, 0},
      {"001/5/2024", false, 0, 0, 0},   {"1-5-2024", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const auto date = parse_us_date(c.text);
    ASSERT_EQ(date.has_value(), c.valid) << c.text;
    if (!date) continue;
    EXPECT_EQ(date->year, c.year);
    EXPECT_EQ(date->month, c.month);
    EXPECT_EQ(date->day, c.day);
  }
  EXPECT_EQ(log_file_path("app", "Main", 2024, 1, 5),
            std::filesystem::path("app/logs/Main/2024/January/5.txt"));
}

TEST(log_search, finds_the_term_in_any_case_and_groups_it_by_day_in_date_order) {
  TempDir dir;
  const auto logs = dir.path() / "logs" / "Main";
  std::filesystem::create_directories(logs / "2024" / "March");
  std::filesystem::create_directories(logs / "2025" / "February");
  std::filesystem::create_directories(logs / "2024" / "Smarch");
  write_file(logs / "2024" / "March" / "7.txt",
             "The Dragon roars\t[2024-03-07 10:00:00.000]\nnothing\na dragon sleeps\n");
  write_file(logs / "2025" / "February" / "1.txt", "DRAGON <b>bold</b> & 'so'\n");
  write_file(logs / "2024" / "Smarch" / "3.txt", "dragon\xff\n");
  write_file(logs / "2024" / "March" / "8.txt", "");

  const LogSearchResults results = search_logs(logs, "DRAGON");
  EXPECT_EQ(results.count(), 4u);
  EXPECT_EQ(results.ordered_days(),
            (std::vector<std::string>{"March 7, 2024", "February 1, 2025", "Smarch 3, 2024"}));
  const std::string text = log_matches_text(results);
  EXPECT_EQ(text.substr(0, text.find(results.summary)),
            "Matches for: March 7, 2024\nThe Dragon roars - 2024-03-07 10:00:00.000\n"
            "a dragon sleeps - Unknown time\n\n\n"
            "Matches for: February 1, 2025\nDRAGON <b>bold</b> & 'so' - Unknown time\n\n\n"
            "Matches for: Smarch 3, 2024\ndragon - Unknown time\n\n\n");
  EXPECT_TRUE(results.summary.starts_with("Summary completed in "));

  const std::string html = log_matches_html(results, "<DRAGON>");
  EXPECT_NE(html.find("<h1>Log Matches for: '&lt;DRAGON&gt;'</h1>"), std::string::npos);
  EXPECT_NE(
      html.find("<li>DRAGON &lt;b&gt;bold&lt;/b&gt; &amp; &#x27;so&#x27; - Unknown time</li>"),
      std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);

  EXPECT_EQ(search_logs(dir.path() / "logs" / "Nobody", "dragon").count(), 0u);
}

TEST(log_search, entries_are_shown_as_the_pane_showed_the_line_not_as_the_log_keeps_it) {
  using namespace std::string_literals;
  TempDir dir;
  const auto logs = dir.path() / "logs" / "Main";
  std::filesystem::create_directories(logs / "2024" / "March");
  // The log keeps what the server sent; the entry is read aloud and copied, like the pane.
  write_file(logs / "2024" / "March" / "7.txt",
             "a dragon\0\x07 \xE2\x80\xAEroars\x7f\t[2024-03-07 10:00:00.000]\n"s);
  const LogSearchResults results = search_logs(logs, "dragon");
  ASSERT_EQ(results.count(), 1u);
  EXPECT_EQ(results.days.begin()->second.entries(),
            (std::vector<std::string>{"a dragon roars - 2024-03-07 10:00:00.000"}));
}

TEST(log_search, dangling_links_cost_only_themselves) {
  TempDir dir;
  const auto logs = dir.path() / "logs" / "Main";
  // A dead link in every folder of the walk, so that whatever order the system lists entries
  // in, some day file comes after one of them.
  const char* months[] = {"January", "March", "May"};
  for (const char* month : months) {
    const auto folder = logs / "2024" / month;
    std::filesystem::create_directories(folder);
    write_file(folder / "2.txt", "dragon\n");
    std::error_code no_links;
    std::filesystem::create_symlink(folder / "gone", folder / "1.txt", no_links);
    // Wine makes no links at all; Windows only with developer mode or privilege.
    if (no_links) GTEST_SKIP() << "this system makes no symbolic links: " << no_links.message();
  }
  std::filesystem::create_symlink(logs / "gone", logs / "old.txt");
  std::filesystem::create_symlink(logs / "gone", logs / "2024" / "old.txt");
  // A link to a day file counts like the file; a link to a folder is not followed.
  std::filesystem::create_symlink(logs / "2024" / "May" / "2.txt", logs / "2024" / "May" / "3.txt");
  std::filesystem::create_directory_symlink(logs / "2024", logs / "2024" / "again");

  std::vector<std::string> errors;
  const LogSearchResults results =
      search_logs(logs, "dragon", [&](const std::string& message) { errors.push_back(message); });
  EXPECT_EQ(results.ordered_days(),
            (std::vector<std::string>{"January 2, 2024", "March 2, 2024", "May 2, 2024",
                                      "May 3, 2024"}));
  EXPECT_TRUE(errors.empty());
}

// Files are searched in slices of a quarter MiB: a term across a slice's end, a line longer than
// a slice and a last line without a line break must all still be found, each once.
TEST(log_search, lines_across_read_slices_are_found_whole) {
  TempDir dir;
  const auto logs = dir.path() / "logs" / "Main";
  std::filesystem::create_directories(logs / "2024" / "March");
  const std::string filler = std::string(262134, 'f') + "\n";
  const std::string long_line = std::string(600000, 'x') + " dragon";
  write_file(logs / "2024" / "March" / "7.txt", filler + "the DRAGON straddles\n" + filler +
                                                    long_line + "\n" + filler +
                                                    "last \xff\xc3\xa9 Dragon");
  const LogSearchResults results = search_logs(logs, "dragon");
  ASSERT_EQ(results.count(), 3u);
  const auto entries = results.days.at("March 7, 2024").entries();
  EXPECT_EQ(entries[0], "the DRAGON straddles - Unknown time");
  EXPECT_EQ(entries[1], long_line + " - Unknown time");
  EXPECT_EQ(entries[2], "last \xc3\xa9 Dragon - Unknown time");
}

// A day with many matches keeps only where its lines start and reads them back when the page is
// made; today's file may have grown or been cut short in between. A day with few keeps its
// entries.
TEST(log_search, many_matches_are_read_back_from_a_file_changed_since) {
  TempDir dir;
  const auto logs = dir.path() / "logs" / "Main";
  std::filesystem::create_directories(logs / "2024" / "March");
  const auto busy = logs / "2024" / "March" / "7.txt";
  const auto quiet = logs / "2024" / "March" / "8.txt";
  std::string many = "the dragon flies\t[10:00]\r\nnothing\n";
  for (int i = 0; i < 3000; ++i) many += "dragon " + std::to_string(i) + "\n";
  write_file(busy, many);
  write_file(quiet, "one dragon\n");
  const LogSearchResults results = search_logs(logs, "dragon");
  ASSERT_EQ(results.count(), 3002u);

  const auto busy_entries = [&] { return results.days.at("March 7, 2024").entries(); };
  write_file(busy, many + "more dragon\n");
  const auto grown = busy_entries();
  ASSERT_EQ(grown.size(), 3001u);
  EXPECT_EQ(grown[0], "the dragon flies - 10:00");
  EXPECT_EQ(grown[3000], "dragon 2999 - Unknown time");

  write_file(busy, "the dragon flies\t[10:00]\r\nnothing\ndragon 0\ndrag");
  EXPECT_EQ(busy_entries(), (std::vector<std::string>{"the dragon flies - 10:00",
                                                     "dragon 0 - Unknown time",
                                                     "drag - Unknown time"}));
  std::filesystem::remove(busy);
  std::filesystem::remove(quiet);
  EXPECT_EQ(log_matches_text(results),
            "Matches for: March 7, 2024\n\n\nMatches for: March 8, 2024\n"
            "one dragon - Unknown time\n\n\n" +
                results.summary);
}

}  // namespace
}  // namespace quorinth
