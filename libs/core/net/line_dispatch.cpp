#include "core/net/line_dispatch.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <utility>

#include "core/logs/error_log.h"
#include "core/logs/profiler.h"
#include "core/net/server_markers.h"
#include "core/text/text_lines.h"
#include "core/text/unicode_space.h"

namespace quorinth {
namespace {

constexpr std::string_view ENABLE_BUFFERS = "#$#EnableBuffers";
constexpr std::string_view BUFFERS = "#$#Buffers";
constexpr std::string_view CLIENT_UPDATE = "#$#ClientUpdate";
constexpr std::string_view AUTO_UPDATE = "#$#auto_update";
constexpr std::array<std::string_view, 3> CLIENT_COMMANDS = {"#$#client", "#$#perform_network_",
                                                             "#$#sp |"};
constexpr std::string_view YES_NO_PROMPT = "[Enter \"yes\" or \"no\"]";
constexpr std::string_view PROMPT_SOUND_REQUEST = "#$#client | sound_path | sounds/Misc/Prompt.ogg";
constexpr std::string_view STRAY_SOUND_PATH = "sound_path |";
constexpr std::string_view EDIT_START = "#$# edit ";
// A protocol the client does not speak: its lines are neither text nor ours.
constexpr std::array<std::string_view, 3> UNSPOKEN_PROTOCOL = {"#$#mcp", "#$#*", "#$#:"};
constexpr std::string_view DISPATCH_SOURCE = "handle_message";

// Length of the line boundary that starts at `at`, or 0.
std::size_t boundary_length_at(std::string_view text, std::size_t at) {
  switch (static_cast<unsigned char>(text[at])) {
    case '\r':
      return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    case '\n':
    case '\v':
    case '\f':
    case 0x1C:
    case 0x1D:
    case 0x1E:
      return 1;
    default:
      break;
  }
  const std::string_view rest = text.substr(at);
  for (std::string_view wide : {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
    if (rest.starts_with(wide)) return wide.size();
  }
  return 0;
}

// The line without its line end (at most one boundary, CR LF counting as one).
std::string_view without_line_end(std::string_view line) {
  if (line.ends_with("\r\n")) return line.substr(0, line.size() - 2);
  for (std::string_view wide : {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
    if (line.ends_with(wide)) return line.substr(0, line.size() - wide.size());
  }
  if (!line.empty() && boundary_length_at(line, line.size() - 1) == 1) {
    return line.substr(0, line.size() - 1);
  }
  return line;
}

std::string_view last_word(std::string_view text) {
  const auto words = split_words(text);
  return words.empty() ? std::string_view() : words.back();
}

std::string what_of(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// One hand-off; its failure is recorded so that the lines after it still reach the player.
template <class Fn>
void guarded(Fn&& fn) {
  try {
    fn();
  } catch (...) {
    log_client_error("Out-of-band line failed: " + what_of(std::current_exception()),
                     DISPATCH_SOURCE);
  }
}

template <class Fn, class... Args>
void call(const Fn& fn, Args&&... args) {
  if (fn) guarded([&] { fn(std::forward<Args>(args)...); });
}

template <class Fn, class... Args>
bool ask(const Fn& fn, Args&&... args) {
  bool answer = false;
  if (fn) guarded([&] { answer = fn(std::forward<Args>(args)...); });
  return answer;
}

}  // namespace

MessageDispatcher::MessageDispatcher(DispatchHooks hooks) : hooks_(std::move(hooks)) {}

void MessageDispatcher::handle_message(const std::vector<std::string>& portion) {
  if (portion.empty()) return;
  auto total = profiler::span("network.handle_message_total", static_cast<double>(portion.size()));
  const DispatchHooks& h = hooks_;

  std::vector<std::string> lines;
  for (const std::string& piece : portion) {
    const std::string whole = ends_with_line_boundary(piece) ? piece : piece + "\n";
    for (std::string_view line : split_lines_keep_ends(whole)) lines.emplace_back(line);
  }

  std::vector<std::string> kept;
  {
    auto parse = profiler::span("network.handle_message_parse", static_cast<double>(lines.size()));
    bool skip_next_blank = false;
    for (std::string& line : lines) {
      const std::string_view t = strip_leading_space(line);

      // An open edit capture takes every line first: a blank line inside an edit block is
      // part of the text that goes back to the server, whatever came before it in this read.
      if (ask(h.local_edit_enabled)) {
        const std::string_view edit_form = t.starts_with(EDIT_START) ? t : std::string_view(line);
        if (ask(h.edit_line, without_line_end(edit_form))) continue;
      }
      if (skip_next_blank && is_blank(line)) {
        skip_next_blank = false;
        continue;
      }
      if (std::any_of(UNSPOKEN_PROTOCOL.begin(), UNSPOKEN_PROTOCOL.end(),
                      [t](std::string_view prefix) { return t.starts_with(prefix); })) {
        continue;
      }
      if (t.starts_with(ENABLE_BUFFERS)) {
        call(h.enable_buffers);
        skip_next_blank = true;
        continue;
      }
      if (t.starts_with(BUFFERS)) {
        auto timing = profiler::span("network.buffer_parse");
        call(h.parse_buffer, t);
        skip_next_blank = true;
        continue;
      }
      if (t.starts_with(CLIENT_UPDATE)) {
        call(h.start_client_update, last_word(t));
        skip_next_blank = true;
        continue;
      }
      if (t.starts_with(AUTO_UPDATE)) {
        if (ask(h.auto_update_enabled)) call(h.start_client_update, last_word(t));
        skip_next_blank = true;
        continue;
      }
      if (std::any_of(CLIENT_COMMANDS.begin(), CLIENT_COMMANDS.end(),
                      [t](std::string_view prefix) { return t.starts_with(prefix); })) {
        auto timing = profiler::span("network.client_command");
        call(h.process_client_command, strip_space(t));
        skip_next_blank = true;
        continue;
      }
      if (t.starts_with(YES_NO_PROMPT)) {
        call(h.process_client_command, PROMPT_SOUND_REQUEST);
        skip_next_blank = true;
        kept.push_back(std::move(line));
        continue;
      }
      if (const auto banner = greeting_banner_of(t)) {
        call(h.process_client_command, t);
        if (*banner != REDIRECT_GREETING) {
          call(h.clear_redirect_handoff);
          if (!ask(h.is_closing)) call(h.mark_connected);
        }
        kept.push_back(std::move(line));
        continue;
      }
      if (is_expected_disconnect_line(t)) {
        call(h.arm_pending_disconnect);
        if (is_redirect_disconnect_line(t)) call(h.suspend_reconnect_for_redirect);
        kept.push_back(std::move(line));
        continue;
      }
      if (t.starts_with(STRAY_SOUND_PATH)) continue;
      kept.push_back(std::move(line));
    }
  }

  if (!kept.empty() && h.update_output) {
    auto timing = profiler::span("network.output_callback");
    std::string text;
    for (const std::string& line : kept) text += line;
    if (!h.on_interface_thread || ask(h.on_interface_thread)) {
      call(h.update_output, std::move(text));
    } else if (h.safe_call_after) {
      guarded([&] {
        h.safe_call_after([output = h.update_output, text = std::move(text)]() mutable {
          output(std::move(text));
        });
      });
    }
  }
  if (h.log_lines) {
    auto timing = profiler::span("network.log_write");
    call(h.log_lines, std::move(kept));
  }
}

}  // namespace quorinth
