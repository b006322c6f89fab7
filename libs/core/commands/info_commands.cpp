#include "core/commands/info_commands.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>

#include "core/app/app_paths.h"
#include "core/app/session_clock.h"
#include "core/logs/error_log.h"

namespace quorinth {
namespace {

std::string read_output_text(OutputPaneAccess& output) {
  try {
    if (auto text = output.text()) return std::move(*text);
  } catch (...) {
  }
  try {
    if (auto text = output.range_text()) return std::move(*text);
  } catch (...) {
  }
  return {};
}

}  // namespace

std::string format_thousands(long long value) {
  const bool negative = value < 0;
  // Through unsigned so the most negative value has a magnitude too.
  unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                          : static_cast<unsigned long long>(value);
  std::string digits = std::to_string(magnitude);
  std::string out;
  const std::size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  out.append(digits, 0, lead);
  for (std::size_t i = lead; i < digits.size(); i += 3) {
    out += ',';
    out.append(digits, i, 3);
  }
  return negative ? "-" + out : out;
}

std::string time_and_session_length_text(const std::tm& local_now, double now_seconds,
                                         double start_time) {
  const auto elapsed = static_cast<long long>(std::floor(now_seconds - start_time));
  return "Current time is " + format_clock_12h(local_now) + ". Session length is " +
         format_session_length(elapsed) + ".";
}

void CountWindowLines(CommandHost& host, OutputPaneAccess& output) {
  long lines = 0;
  try {
    lines = output.number_of_lines();
  } catch (const std::exception& e) {
    log_client_error(std::string("Failed to count output lines: ") + e.what(), "CountWindowLines");
  }
  host.announce_to_screen_reader("Number of lines in the output window: " + format_thousands(lines),
                                 1);
}

void ClearOutputWindow(CommandHost& host, OutputPaneAccess& output) {
  try {
    output.clear();
  } catch (const std::exception& e) {
    log_client_error(std::string("Failed to clear output: ") + e.what(), "ClearOutputWindow");
    return;
  }
  host.announce_to_screen_reader("Output cleared", 1);
}

void CheckOutputSize(CommandHost& host, OutputPaneAccess& output) {
  const auto bytes = read_output_text(output).size();
  char size[64];
  std::snprintf(size, sizeof size, "%.2f", static_cast<double>(bytes) / 1048576.0);
  host.announce_to_screen_reader("Output window size: " + std::string(size) + " MB", 1);
}

void CheckPlatform(CommandHost& host) { host.announce_to_screen_reader(get_platform_kind(), 1); }

void ZarnikVersion(CommandHost& host) {
  host.announce_to_screen_reader("Client version: " + zarnik_version(), 1);
}

void CheckUpdate(CommandHost& host) { host.send_out_of_band("#$#Update-Client"); }

void AnnounceTimeAndSessionLength(CommandHost& host) {
  const double now = wall_clock_seconds();
  host.announce_to_screen_reader(
      time_and_session_length_text(local_time(static_cast<std::time_t>(now)), now,
                                   host.state().start_time),
      1);
}

std::vector<std::string> credits_announcements() {
  return {
      "Thank you to everyone below for assisting with the client!",
      "\n***",
      " CREDITS ",
      "***\n",
      "Orlenna \u2014 the client itself, from the first line to the last\n",
      "Tamsin Corrow \u2014 the sound pack\n",
      "Bram Ellery \u2014 sound editing and mastering\n",
      "Wren Halloway \u2014 help with the screen reader support\n",
      "Osric Penhale \u2014 help with the connection and reconnection code\n",
      "Ila Marchetti \u2014 help with the updater and the packaging\n",
      "\n",
      "\n***",
      " TESTERS ",
      "***\n",
      "Thanks to the following for testing, giving feature ideas, and being supportive durring "
      "development!\n",
      "* Jory Vance\n",
      "* Maelis Dunmore\n",
      "* Kit Farrowby\n",
      "* Rowan Ashdown\n",
      "* Neve Tallis\n",
      "This means a lot as you were always willing to test new versions, and use it when it "
      "hardly worked!\n",
  };
}

std::vector<std::string> author_message_announcements() {
  return {
      "Hello,\n",
      "I'm Orlenna, and I wrote this client.\n",
      "\n",
      "First, thank you for downloading it and giving it a run. It means more than you know.\n",
      "\n",
      "Second.\n",
      "\n",
      "I wrote it to learn, and to have a client built the way I always wanted one: fast, free, "
      "easy to use, needing no installation, and happy to run on very old machines.\n",
      "\n",
      "Rather than make one more sound pack for someone else's client, I wanted a whole game "
      "client with its sounds built in, so everything would work together from the start.\n",
      "\n",
      "So, one last time, thanks!\n",
  };
}

void handle_contributors(CommandHost& host) {
  for (const auto& piece : credits_announcements()) host.announce_to_screen_reader(piece, 1);
}

void ReasonForCreation(CommandHost& host) {
  for (const auto& piece : author_message_announcements()) {
    host.announce_to_screen_reader(piece, 1);
  }
}

}  // namespace quorinth
