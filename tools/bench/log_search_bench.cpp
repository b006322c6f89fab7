// The log search against ripgrep on the same tree of day logs, warm: both wall times (median of
// seven runs each, taken in turn after one warming run each) and both match counts, which must be
// equal; then one run of the search with the result text built from it.
//
//   cmake --preset release && cmake --build --preset release --target log_search_bench
//   build/release/tools/bench/log_search_bench [MiB=512] [term=dragon] [folder]
//
// The tree is made once under the folder (default /tmp/quorinth-log-bench-<MiB>) and reused by
// later runs; ripgrep (Debian package ripgrep) must be on the PATH.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/logs/log_search.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t MIB = 1024 * 1024;

// The term with its first `count` ASCII letters in capitals.
std::string raised(std::string_view term, std::size_t count) {
  std::string out(term);
  for (std::size_t i = 0; i < count && i < out.size(); ++i) {
    if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
  }
  return out;
}

// Prose, emotes, channel chatter and markup in the proportions of a busy day; the term is
// mixed in now and then in all three cases, and some lines carry non-ASCII text.
void write_day(const fs::path& file, std::size_t bytes, int year, int month, int day,
               std::string_view term, std::mt19937& random) {
  static const std::vector<std::string> lines = {
      "You say, \"Hello there, how is everyone doing today?\"",
      "Alice waves to you.",
      "[Public] Bob: has anyone seen the new area north of the market square?",
      "The wind howls through the narrow streets of the old town.",
      "You see: a wooden chest, a rusty lantern, and three silver coins.",
      "Carol arrives from the east.",
      "[Newbie] Dave: how do I check my inventory again",
      "Exits: north, south, east, and the stairs going down.",
      "Caf\xC3\xA9 du Port: les habitu\xC3\xA9s parlent \xC3\xA0 voix basse.",
      "<Eve> lol that was amazing, see you all tomorrow",
      "Your health: 143/150  Mana: 88/120  Moves: 300/300",
      "The clock tower chimes the hour.",
  };
  const std::string cased[3] = {std::string(term), raised(term, term.size()), raised(term, 1)};
  std::string out;
  out.reserve(bytes + 256);
  int second = 0;
  while (out.size() < bytes) {
    const unsigned pick = random();
    if (pick % 400 == 0) {
      out += "A shadow passes overhead: the ";
      out += cased[(pick / 400) % 3];
      out += " circles the tower.";
    } else {
      out += lines[pick % lines.size()];
    }
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "\t[%04d-%02d-%02d %02d:%02d:%02d.%03u]\n", year, month, day,
                  second / 3600 % 24, second / 60 % 60, second % 60, pick % 1000);
    out += stamp;
    ++second;
  }
  std::ofstream(file, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
}

void make_tree(const fs::path& root, std::size_t mib, std::string_view term) {
  const fs::path done = root / "complete";
  if (fs::exists(done)) return;
  std::printf("making %zu MiB of day logs under %s\n", mib, root.c_str());
  fs::remove_all(root);
  std::mt19937 random(2024);
  int year = 2023, month = 1, day = 1;
  const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // About a MiB a day: a long session of a busy player.
  for (std::size_t written = 0; written < mib * MIB; written += MIB) {
    const fs::path file = quorinth::log_file_path(root, "Main", year, month, day);
    fs::create_directories(file.parent_path());
    write_day(file, MIB, year, month, day, term, random);
    if (++day > days[month - 1]) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
  }
  std::ofstream(done) << "done\n";
}

// ripgrep's matching lines, counted from its output as it is printed.
std::size_t ripgrep_count(const fs::path& folder, const std::string& term) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) std::exit(1);
  // Spawned, not forked: after a fork every page of this process's heap would take a
  // copy-on-write fault at its next write, a cost that would land on the client's next run.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
  std::string args[] = {"rg", "-i", "-F",           "--no-filename", "--no-line-number",
                        "--", term, folder.string()};
  char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(),
                  args[5].data(), args[6].data(), args[7].data(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, "rg", &actions, nullptr, argv, environ) != 0) {
    std::fprintf(stderr, "cannot start rg; is the ripgrep package installed?\n");
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  std::size_t lines = 0;
  char buffer[1 << 16];
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    lines += static_cast<std::size_t>(std::count(buffer, buffer + got, '\n'));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    std::fprintf(stderr, "rg failed; is the ripgrep package installed?\n");
    std::exit(1);
  }
  return lines;
}

constexpr int RUNS = 7;

double median_seconds(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

template <typename Run>
double seconds_of(Run&& run, std::size_t& matches) {
  const auto start = Clock::now();
  matches = run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 512;
  const std::string term = argc > 2 ? argv[2] : "dragon";
  const fs::path root =
      argc > 3 ? fs::path(argv[3])
               : fs::temp_directory_path() / ("quorinth-log-bench-" + std::to_string(mib));
  if (mib == 0) {
    std::fprintf(stderr, "usage: log_search_bench [MiB] [term] [folder]\n");
    return 2;
  }
  make_tree(root, mib, "dragon");
  const fs::path session = root / "logs" / "Main";

  const auto client = [&] { return quorinth::search_logs(session, term).count(); };
  const auto ripgrep = [&] { return ripgrep_count(session, term); };
  // One warming run each, then the two in turn so that both see the same load on the machine.
  std::size_t client_matches = client();
  std::size_t ripgrep_matches = ripgrep();
  std::vector<double> client_seconds, ripgrep_seconds;
  for (int i = 0; i < RUNS; ++i) {
    client_seconds.push_back(seconds_of(client, client_matches));
    ripgrep_seconds.push_back(seconds_of(ripgrep, ripgrep_matches));
  }
  const double client_s = median_seconds(client_seconds);
  const double ripgrep_s = median_seconds(ripgrep_seconds);
  std::printf("%zu MiB, term '%s', warm, median of %d\n", mib, term.c_str(), RUNS);
  std::printf("client search   %8.3f s  %zu matches\n", client_s, client_matches);
  std::printf("rg -i -F        %8.3f s  %zu matches\n", ripgrep_s, ripgrep_matches);
  std::printf("client / rg     %8.2f\n", client_s / ripgrep_s);
  // The search keeps where lines start; the entries are read back when the player's text and
  // page are made, a cost ripgrep's figure has no counterpart for. Shown, not compared.
  const auto text_started = Clock::now();
  const std::size_t text_bytes =
      quorinth::log_matches_text(quorinth::search_logs(session, term)).size();
  std::printf("search + text   %8.3f s  %zu bytes of text (one run)\n",
              std::chrono::duration<double>(Clock::now() - text_started).count(), text_bytes);
  return client_matches == ripgrep_matches ? 0 : 1;
}
