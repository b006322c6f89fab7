#pragma once
// The input pane's Enter and history keys: turns the pane's text into lines, answers the
// client's own commands, sends every other line to the server with its echo and log entry, and
// walks, pages and re-sends the command history. Actions that other parts of the client own
// (the network, the session log, speech, buffers, documents, the offset manager) are handed in.
//
// Threads: interface thread only. The echo of a sent line is handed to the interface thread so
// that it is written after the current key event.

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/client_state.h"
#include "core/app/interface_thread.h"
#include "core/app/monotonic_clock.h"
#include "core/input/client_aliases.h"
#include "core/input/command_history.h"
#include "core/input/input_view.h"

namespace quorinth {

enum class InputKey { kUp, kDown, kHome, kEnd, kPageUp, kPageDown, kEscape, kOther };

struct KeyModifiers {
  bool alt = false;
  bool control = false;  // the physical Control key, also on macOS
  bool shift = false;
};

class CommandEntry {
 public:
  static constexpr double PLAIN_ARROW_IGNORE_SECONDS = 0.25;

  struct Actions {
    // ClientNetwork::send_data: the line with CR LF, or a reconnect attempt when offline.
    std::function<void(const std::string&)> send_data;
    // ClientNetwork::send_out_of_band, for the client's own out-of-band lines. Empty: they go
    // through send_data.
    std::function<void(const std::string&)> send_out_of_band;
    // The session logger.
    std::function<void(const std::string&)> log_command;
    // _update_output_box of the output pipeline: straight to the pane, not spoken.
    std::function<void(const std::string&)> show_in_output;
    // announce_to_screen_reader.
    std::function<void(std::string_view, int)> announce;
    // The player's aliases: nothing when none matches the line; otherwise the commands sent in
    // its place (none when the alias only ran its own action).
    std::function<std::optional<std::vector<std::string>>(const std::string& line)> script_alias;
    // True when the line now typed answers a password prompt: it is sent as typed and never
    // shown, logged or kept in the history. Empty: never.
    std::function<bool()> take_hidden_input;

    // Owned by later parts of the client; a command whose action is missing is still
    // recognised, and only the action is skipped.
    // Measures the processor load (over a second) and the clock speed away from the interface
    // thread, then runs `answer` with them on the interface thread, unless the client closes
    // first.
    using CpuAnswer = std::function<void(const std::string& load, const std::string& speed)>;
    std::function<void(CpuAnswer answer)> measure_cpu;
    std::function<void()> show_credits;
    // view_docs: opens the document and answers "" or the error text to announce.
    std::function<std::string(std::string_view display_name, std::string_view file_name)> view_docs;
    std::function<void()> open_offset_manager;
    // "reload scripts": the player's scripts run again.
    std::function<void()> reload_scripts;
    std::function<std::string(const std::string& words)> select_buffer;
    std::function<std::string(const std::string& words)> search_buffers;
    std::function<std::string(const std::string& words)> search_current_buffer;
    std::function<std::vector<std::string>()> buffer_help;
  };

  struct Config {
    std::string platform_kind;
    AliasTable aliases = client_aliases();
  };

  // `state` (command_status, buffers_allowed, dnd_mode, current_port), `input`, `ui`, `clock`
  // and `closing` must outlive the entry.
  CommandEntry(Config config, ClientState& state, InputView& input, InterfaceThread& ui,
               const MonotonicClock& clock, const std::atomic<bool>& closing, Actions actions);

  void on_input_enter();
  // True when the key was handled and must not reach the control.
  bool on_input_key_down(InputKey key, KeyModifiers modifiers);
  // Plain Up and Down do nothing for a moment: after the application is activated and after
  // Tab switches panes, so a key meant for another window does not walk the history.
  void ignore_plain_history_arrows();

  void place_command(const std::string& cmd);
  // A command sent as a typed one is, without local commands or aliases: logged and echoed
  // when commands are shown, and sent. It does not enter the history.
  void send_as_typed(const std::string& line);
  // 1..10 re-sends the num-th most recent command; 0 means 10.
  void recall_command(int num);
  bool load_last_command() { return history_.load_last_command(); }
  void handle_dnd();
  void get_connected_port();

  CommandHistory& history() { return history_; }
  const CommandHistory& history() const { return history_; }

 private:
  bool run_local_command(const std::string& line);
  void post_echo(const std::string& line);
  void announce(std::string_view text, int update_output = 1);
  void clear_input();
  void back_to_live_input();
  void escape_input();

  Config config_;
  ClientState& state_;
  InputView& input_;
  InterfaceThread& ui_;
  const MonotonicClock& clock_;
  Actions actions_;
  CommandHistory history_;
  double _ignore_plain_history_arrows_until = 0.0;
};

}  // namespace quorinth
