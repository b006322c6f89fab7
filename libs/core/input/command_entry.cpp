#include "core/input/command_entry.h"

#include <initializer_list>
#include <utility>

#include "core/app/quietly.h"
#include "core/text/text_lines.h"

namespace quorinth {
namespace {

bool only_spaces(std::string_view line) {
  return line.find_first_not_of(' ') == std::string_view::npos;
}

bool setting_on(const ClientState& state, const char* key, bool missing) {
  const auto it = state.settings.find(key);
  if (it == state.settings.end()) return missing;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0.0;
  return !it->is_null();
}

bool one_of(std::string_view word, std::initializer_list<std::string_view> names) {
  for (auto name : names) {
    if (word == name) return true;
  }
  return false;
}

}  // namespace

CommandEntry::CommandEntry(Config config, ClientState& state, InputView& input, InterfaceThread& ui,
                           const MonotonicClock& clock, const std::atomic<bool>& closing,
                           Actions actions)
    : config_(std::move(config)),
      state_(state),
      input_(input),
      ui_(ui),
      clock_(clock),
      actions_(std::move(actions)),
      history_(input, closing) {}

void CommandEntry::announce(std::string_view text, int update_output) {
  if (actions_.announce) actions_.announce(text, update_output);
}

void CommandEntry::clear_input() {
  quietly([&] { input_.clear(); });
}

void CommandEntry::back_to_live_input() {
  history_.return_to_live_position();
  quietly([&] { input_.set_focus(); });
  quietly([&] { input_.move_caret_to_end(); });
  quietly([&] { input_.show_last_position_later(); });
}

void CommandEntry::post_echo(const std::string& line) {
  if (!actions_.show_in_output) return;
  ui_.safe_call_after([show = actions_.show_in_output, text = line + "\n"] { show(text); });
}

void CommandEntry::on_input_enter() {
  std::string text;
  quietly([&] { text = input_.text(); });
  std::vector<std::string> lines;
  if (text.empty()) {
    lines.emplace_back();
  } else {
    for (std::string_view line : split_lines(text)) lines.emplace_back(line);
  }
  if (lines.size() == 1 && actions_.take_hidden_input && actions_.take_hidden_input()) {
    if (actions_.send_data) actions_.send_data(lines.front());
    clear_input();
    back_to_live_input();
    return;
  }
  for (std::string& line : lines) {
    if (!only_spaces(line)) {
      while (line.back() == ' ') line.pop_back();
    }
    if (run_local_command(line)) return;
    if (actions_.script_alias) {
      if (auto commands = actions_.script_alias(line)) {
        for (const auto& command : *commands) send_as_typed(command);
        // The player recalls what they typed, not what it stood for.
        history_.record_command(line);
        continue;
      }
    }
    if (auto alias = match_alias(line, config_.aliases)) line = std::move(*alias);
    send_as_typed(line);
    history_.record_command(line);
  }
  clear_input();
  back_to_live_input();
}

void CommandEntry::send_as_typed(const std::string& line) {
  const bool command_status = setting_on(state_, "command_status", true);
  if (command_status && actions_.log_command) actions_.log_command(line);
  if (actions_.send_data) actions_.send_data(line);
  if (command_status) post_echo(line);
}

bool CommandEntry::run_local_command(const std::string& line) {
  const std::string typed = lower_case(strip_space(line));

  // Commands answered inside the client and then recorded like a sent command.
  auto answered = [&](auto&& action) {
    clear_input();
    action();
    place_command(line);
    return true;
  };

  if (typed == "cpuinfo") {
    clear_input();
    // Its echo is posted first, and what it says follows on the same road; the window keeps
    // answering through the second the load sample takes.
    place_command(line);
    ui_.safe_call_after([announce = actions_.announce, measure = actions_.measure_cpu] {
      if (!announce) return;
      announce("Retrieving CPU data...\n", 1);
      if (!measure) return;
      measure([announce](const std::string& load, const std::string& speed) {
        announce("CPU Load: " + load + ", Current Clock Speed: " + speed + "\n", 1);
      });
    });
    return true;
  }
  if (typed == "dnd") return answered([&] { handle_dnd(); });
  if (typed == "port") return answered([&] { get_connected_port(); });
  if (one_of(typed, {"contributors", "contribs", "contributor"})) {
    return answered([&] {
      if (actions_.show_credits) actions_.show_credits();
    });
  }
  if (typed == "update") {
    return answered([&] {
      const std::string request = "#$#Update-Client " + config_.platform_kind;
      if (actions_.send_out_of_band) {
        actions_.send_out_of_band(request);
      } else if (actions_.send_data) {
        actions_.send_data(request);
      }
    });
  }

  if (state_.buffers_allowed) {
    const auto words = split_words(line);
    const std::string first = words.empty() ? std::string() : lower_case(words.front());
    std::string rest;
    for (std::size_t i = 1; i < words.size(); ++i) {
      if (!rest.empty()) rest += ' ';
      rest += lower_case(words[i]);
    }
    auto buffer_query = [&](const char* missing, const auto& action) {
      clear_input();
      if (words.size() < 2) {
        announce(missing, 0);
      } else if (action) {
        announce(action(rest), 0);
      }
      return true;
    };
    if (first == "sbuf") return buffer_query("Please enter a buffer name.", actions_.select_buffer);
    if (first == "bsearch") {
      return buffer_query("Please enter a search string.", actions_.search_buffers);
    }
    if (first == "csearch") {
      return buffer_query("Please enter a search string.", actions_.search_current_buffer);
    }
    if (first == "bhelp") {
      clear_input();
      if (actions_.buffer_help) {
        for (const auto& piece : actions_.buffer_help()) announce(piece);
      }
      return true;
    }
  }

  auto open_doc = [&](std::string_view display_name, std::string_view file_name) {
    return answered([&] {
      if (!actions_.view_docs) return;
      const std::string error = actions_.view_docs(display_name, file_name);
      if (!error.empty()) announce(error);
    });
  };
  if (typed == "readme") return open_doc("ReadMe", "ReadMe.txt");
  if (one_of(typed, {"cmd", "cmds"})) return open_doc("Commands", "Commands.txt");
  if (one_of(typed, {"changelog", "changelogs", "cl"})) {
    return open_doc("Changelog", "Changelog.txt");
  }
  if (typed == "reload scripts") {
    return answered([&] {
      if (actions_.reload_scripts) actions_.reload_scripts();
    });
  }
  if (typed == "offset" || strip_trailing_space(line) == "offsets") {
    return answered([&] {
      if (actions_.open_offset_manager) actions_.open_offset_manager();
    });
  }
  return false;
}

void CommandEntry::place_command(const std::string& cmd) {
  if (setting_on(state_, "command_status", true)) post_echo(cmd);
  history_.record_command(cmd);
  back_to_live_input();
}

void CommandEntry::recall_command(int num) {
  if (num == 0) num = 10;
  if (num < 1 || num > 10) return;
  const auto& entries = history_.command_history();
  if (entries.size() < static_cast<std::size_t>(num)) return;
  const std::string cmd = entries[entries.size() - static_cast<std::size_t>(num)];
  history_.append_entry(cmd);
  if (actions_.send_data) actions_.send_data(cmd);
  history_.return_to_live_position();
  quietly([&] { input_.move_caret_to_end(); });
}

void CommandEntry::handle_dnd() {
  if (state_.dnd_mode) {
    state_.dnd_mode = false;
    announce("DND mode is now off.");
  } else {
    announce("DND mode is now on. Speech (if any) and sounds will be muted.");
    state_.dnd_mode = true;
  }
}

void CommandEntry::get_connected_port() {
  if (state_.current_port > 0) {
    announce("You're currently connected using port " + std::to_string(state_.current_port) + ".");
  } else {
    announce("You haven't connected to any port yet.");
  }
}

void CommandEntry::ignore_plain_history_arrows() {
  _ignore_plain_history_arrows_until = clock_.now() + PLAIN_ARROW_IGNORE_SECONDS;
}

void CommandEntry::escape_input() {
  std::string text;
  quietly([&] { text = input_.text(); });
  history_.update_history(text);
  clear_input();
  back_to_live_input();
}

bool CommandEntry::on_input_key_down(InputKey key, KeyModifiers modifiers) {
  const bool arrow = key == InputKey::kUp || key == InputKey::kDown;
  const bool plain = !modifiers.alt && !modifiers.control && !modifiers.shift;
  if (plain && arrow) {
    if (_ignore_plain_history_arrows_until > 0 &&
        clock_.now() < _ignore_plain_history_arrows_until) {
      return true;
    }
    _ignore_plain_history_arrows_until = 0;
  }
  if (modifiers.control && !modifiers.alt && !modifiers.shift) {
    switch (key) {
      case InputKey::kHome:
        if (!history_.command_history().empty()) history_._jump_history_absolute(0);
        return true;
      case InputKey::kEnd:
        history_._jump_history_absolute(static_cast<long>(history_.command_history().size()));
        return true;
      case InputKey::kPageUp:
        history_._jump_history_page(-1);
        return true;
      case InputKey::kPageDown:
        history_._jump_history_page(+1);
        return true;
      default:
        break;
    }
  }
  if (key == InputKey::kEscape) {
    escape_input();
    return true;
  }
  if (plain && arrow) {
    std::string text;
    quietly([&] { text = input_.text(); });
    // A multi-line command: the arrows move between its lines.
    if (text.find('\n') != std::string::npos) return false;
    if (key == InputKey::kUp) {
      history_.recall_previous_command();
    } else {
      history_.recall_next_command();
    }
    return true;
  }
  return false;
}

}  // namespace quorinth
