#include "core/net/line_dispatch.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <utility>

#include "core/logs/error_log.h"
#include "core/logs/profiler.h"
#include "core/mcp/mcp_syntax.h"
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
// MCP's own lines: never text, whether or not a session is under way.
constexpr std::array<std::string_view, 3> MCP_LINES = {"#$#mcp", "#$#*", "#$#:"};
// The older edit block begins "#$# ": never an MCP message, whose name follows "#$#" at once.
constexpr std::string_view OUT_OF_BAND_WITH_SPACE = "#$# ";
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

// Whether `piece` is exactly one line ending in LF, as the receiving thread cuts them; only other
// pieces need the full split into lines.
bool is_one_line(std::string_view piece) {
  if (piece.empty() || piece.back() != '\n') return false;
  const std::size_t last = piece.size() - 1;
  for (std::size_t at = 0; at < last; ++at) {
    const auto c = static_cast<unsigned char>(piece[at]);
    // Printable ASCII and the bytes that begin no multi-byte line end are passed over at once.
    if ((c >= ' ' && c != 0xC2 && c != 0xE2) || c == '\t') continue;
    if (boundary_length_at(piece, at) > 0) return false;
  }
  return true;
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
  std::vector<std::string> lines(portion);
  handle_message(std::move(lines));
}

void MessageDispatcher::handle_message(std::vector<std::string>&& portion) {
  if (portion.empty()) return;
  auto total = profiler::span("network.handle_message_total", static_cast<double>(portion.size()));
  const DispatchHooks& h = hooks_;

  std::vector<std::string> kept;
  kept.reserve(portion.size());
  std::size_t kept_size = 0;
  {
    auto parse = profiler::span("network.handle_message_parse", static_cast<double>(portion.size()));
    bool skip_next_blank = false;
    // Whether the line is consumed; a kept line is moved into `kept`.
    const auto dispatch = [&](std::string& line) {
      const std::string_view t = strip_leading_space(line);

      // A line the server quoted is text, whatever it looks like: its prefix comes off and no
      // other rule applies to it.
      if (t.starts_with(mcp::QUOTE_PREFIX) && ask(h.mcp_active)) {
        line.erase(static_cast<std::size_t>(t.data() - line.data()), mcp::QUOTE_PREFIX.size());
        if (ask(h.local_edit_enabled) && ask(h.edit_text_line, without_line_end(line))) return;
        kept_size += line.size();
        kept.push_back(std::move(line));
        return;
      }

      // An open edit capture takes every line first: a blank line inside an edit block is
      // part of the text that goes back to the server, whatever came before it in this read.
      if (ask(h.local_edit_enabled)) {
        const std::string_view edit_form = t.starts_with(EDIT_START) ? t : std::string_view(line);
        if (ask(h.edit_line, without_line_end(edit_form))) return;
      }
      if (skip_next_blank && is_blank(line)) {
        skip_next_blank = false;
        return;
      }
      const auto keep = [&] {
        kept_size += line.size();
        kept.push_back(std::move(line));
      };
      // Each kind of special line has its own first character; the rest is plain text.
      const char first = t.empty() ? '\0' : t.front();
      if (first == '#') {
        const auto any_prefix = [t](const auto& prefixes) {
          return std::any_of(prefixes.begin(), prefixes.end(),
                             [t](std::string_view prefix) { return t.starts_with(prefix); });
        };
        if (any_prefix(MCP_LINES)) {
          call(h.mcp_line, without_line_end(t));
          return;
        }
        if (t.starts_with(ENABLE_BUFFERS)) {
          call(h.enable_buffers);
          skip_next_blank = true;
          return;
        }
        if (t.starts_with(BUFFERS)) {
          auto timing = profiler::span("network.buffer_parse");
          call(h.parse_buffer, t);
          skip_next_blank = true;
          return;
        }
        if (t.starts_with(CLIENT_UPDATE)) {
          call(h.start_client_update, last_word(t));
          skip_next_blank = true;
          return;
        }
        if (t.starts_with(AUTO_UPDATE)) {
          if (ask(h.auto_update_enabled)) call(h.start_client_update, last_word(t));
          skip_next_blank = true;
          return;
        }
        if (any_prefix(CLIENT_COMMANDS)) {
          auto timing = profiler::span("network.client_command");
          call(h.process_client_command, strip_space(t));
          skip_next_blank = true;
          return;
        }
        if (t.starts_with(mcp::MESSAGE_PREFIX) && !t.starts_with(OUT_OF_BAND_WITH_SPACE) &&
            ask(h.mcp_line, without_line_end(t))) {
          return;
        }
      } else if (first == '[') {
        if (t.starts_with(YES_NO_PROMPT)) {
          call(h.process_client_command, PROMPT_SOUND_REQUEST);
          skip_next_blank = true;
        }
      } else if (first == '*') {
        if (const auto banner = greeting_banner_of(t)) {
          call(h.process_client_command, t);
          if (*banner != REDIRECT_GREETING) {
            call(h.clear_redirect_handoff);
            if (!ask(h.is_closing)) call(h.mark_connected);
          }
        } else if (is_expected_disconnect_line(t)) {
          call(h.arm_pending_disconnect);
          if (is_redirect_disconnect_line(t)) call(h.suspend_reconnect_for_redirect);
        }
      } else if (first == 's' && t.starts_with(STRAY_SOUND_PATH)) {
        return;
      }
      keep();
    };

    for (std::string& piece : portion) {
      if (is_one_line(piece)) {
        dispatch(piece);
        continue;
      }
      const std::string whole = ends_with_line_boundary(piece) ? piece : piece + "\n";
      for (std::string_view view : split_lines_keep_ends(whole)) {
        std::string line(view);
        dispatch(line);
      }
    }
  }

  const bool on_interface_thread = !h.on_interface_thread || ask(h.on_interface_thread);
  std::vector<LineVerdict> verdicts;
  if (!kept.empty() && h.script_lines && h.update_output_lines && on_interface_thread) {
    auto timing = profiler::span("network.script_lines", static_cast<double>(kept.size()));
    guarded([&] { verdicts = h.script_lines(kept); });
  }
  if (!verdicts.empty()) {
    auto timing = profiler::span("network.output_callback");
    guarded([&] { h.update_output_lines(kept, verdicts); });
  } else if (!kept.empty() && h.update_output) {
    auto timing = profiler::span("network.output_callback");
    std::string text;
    text.reserve(kept_size);
    for (const std::string& line : kept) text += line;
    if (on_interface_thread) {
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
  if (h.script_lines && on_interface_thread) call(h.after_script_lines);
}

}  // namespace quorinth
