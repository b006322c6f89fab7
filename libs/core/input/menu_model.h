#pragma once
// The menu bar as data. `client_file_menu` is evaluated afresh at every build, so labels may
// carry current values and platform conditions are decided then. Values are immutable once
// made; the builder (menu_bar.h) turns them into the frame's menus.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorinth {

// What a menu item does, by name, so the interface layer can bind it and tests can read it.
enum class MenuCommand {
  open_changelog,
  open_commands,
  open_readme,
  exit,
  speech_gag,
  fast_reader,
  voiceover_switch_voice,
  voiceover_volume_down,
  voiceover_volume_up,
  voiceover_rate_down,
  voiceover_rate_up,
  voiceover_pitch_down,
  voiceover_pitch_up,
  commands_in_output,
  blank_lines,
  font_settings,
  open_current_log_day,
  open_log_by_date,
  search_logs,
  logs_size,
  log_timestamps,
  toggle_auto_login,
  manage_auto_login,
  manage_server_details,
  volume_down,
  volume_up,
  fine_volume_steps,
  roundtime_sound,
  master_sounds,
  social_sounds,
  offset_manager,
  memory_usage,
  battery_status,
  buffer_settings,
  auto_reconnect,
  local_edit,
  local_edit_prompt,
  desktop_shortcut,
  auto_update,
  dnd_mode,
  count_output_lines,
  clear_output,
  output_size,
  output_scroll_unfocused,
  input_scrolling,
  scroll_lock,
  contributors,
  author_message,
  client_version,
  check_update,
  platform,
  reload_scripts,
  list_triggers,
  open_session_script,
  show_script_errors,
};

class MenuAction {
 public:
  MenuAction(std::string label, MenuCommand command, std::function<void()> action,
             std::string help = {}, std::optional<std::string> check_attr = std::nullopt);

  // A tab separates the visible text from the shortcut text; "&" marks the mnemonic.
  const std::string& label() const { return label_; }
  MenuCommand command() const { return command_; }
  const std::function<void()>& action() const { return action_; }
  const std::string& help() const { return help_; }
  // The state value the item's check mark shows; empty for a normal item.
  const std::optional<std::string>& check_attr() const { return check_attr_; }
  // The trimmed text after the first tab, empty when there is none.
  std::string shortcut_text() const;

 private:
  std::string label_;
  MenuCommand command_;
  std::function<void()> action_;
  std::string help_;
  std::optional<std::string> check_attr_;
};

struct MenuSeparator {};

class SubMenu;
using MenuEntry = std::variant<MenuAction, SubMenu, MenuSeparator>;

class SubMenu {
 public:
  SubMenu(std::string label, std::vector<MenuEntry> items);

  const std::string& label() const { return label_; }
  const std::vector<MenuEntry>& items() const { return items_; }

 private:
  std::string label_;
  std::vector<MenuEntry> items_;
};

// Top-level menus in bar order.
using MenuModel = std::vector<std::pair<std::string, std::vector<MenuEntry>>>;

// What the model depends on at the moment of a build.
struct MenuSnapshot {
  std::string platform_kind;
  nlohmann::json buffer_value = 128;  // shown in the Tools menu
};

// Gives the callable for a command; asked once per item at every build.
using MenuActionBinder = std::function<std::function<void()>(MenuCommand)>;

// The whole menu bar. Items with a check mark, and the buffer size item (whose action
// rebuilds the menus), run `refresh_menu_checks` after their command.
//
// Every menu and item opens by a mnemonic of its own within its menu, and never by a letter
// that Alt (Option) with it already does: Alt+F, Alt+S, Alt+T and the other Alt shortcuts
// would otherwise win, and the menu would open only by arrows. Menus added later follow the
// same rule; the menu tests walk the whole model on every platform to hold them to it.
MenuModel client_file_menu(const MenuSnapshot& snapshot, const MenuActionBinder& bind,
                           std::function<void()> refresh_menu_checks);

// Every MenuAction depth-first in model order.
void for_each_action(const MenuModel& model, const std::function<void(const MenuAction&)>& visit);

}  // namespace quorinth
