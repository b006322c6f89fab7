#include "core/input/menu_model.h"

#include "core/text/unicode_space.h"

namespace quorinth {

MenuAction::MenuAction(std::string label, MenuCommand command, std::function<void()> action,
                       std::string help, std::optional<std::string> check_attr)
    : label_(std::move(label)),
      command_(command),
      action_(std::move(action)),
      help_(std::move(help)),
      check_attr_(std::move(check_attr)) {}

std::string MenuAction::shortcut_text() const {
  const auto tab = label_.find('\t');
  if (tab == std::string::npos) return {};
  std::string_view rest(label_);
  rest.remove_prefix(tab + 1);
  return std::string(trim_ascii(rest));
}

SubMenu::SubMenu(std::string label, std::vector<MenuEntry> items)
    : label_(std::move(label)), items_(std::move(items)) {}

namespace {

std::string buffer_text(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

class ModelWriter {
 public:
  ModelWriter(const MenuActionBinder& bind, std::function<void()> refresh)
      : bind_(bind), refresh_(std::move(refresh)) {}

  MenuAction item(std::string label, MenuCommand command, std::string help) const {
    return MenuAction(std::move(label), command, bound(command), std::move(help));
  }

  // A check item, or the buffer item: the marks are set again after the command.
  MenuAction refreshing(std::string label, MenuCommand command, std::string help,
                        std::optional<std::string> check_attr) const {
    auto action = [run = bound(command), refresh = refresh_] {
      if (run) run();
      if (refresh) refresh();
    };
    return MenuAction(std::move(label), command, std::move(action), std::move(help),
                      std::move(check_attr));
  }

  MenuAction toggle(std::string label, MenuCommand command, std::string check_attr,
                    std::string help) const {
    return refreshing(std::move(label), command, std::move(help), std::move(check_attr));
  }

 private:
  std::function<void()> bound(MenuCommand command) const {
    return bind_ ? bind_(command) : std::function<void()>{};
  }

  const MenuActionBinder& bind_;
  std::function<void()> refresh_;
};

}  // namespace

MenuModel client_file_menu(const MenuSnapshot& snapshot, const MenuActionBinder& bind,
                           std::function<void()> refresh_menu_checks) {
  using C = MenuCommand;
  const ModelWriter w(bind, std::move(refresh_menu_checks));
  const bool mac = snapshot.platform_kind.find("mac") != std::string::npos;

  std::vector<MenuEntry> file = {
      w.item("Open the clients change&log\tChangelogs", C::open_changelog,
             "View the client changes"),
      w.item("View the clients co&mmands\tCommands", C::open_commands, "Open client commands"),
      w.item("View the client Rea&dMe\tReadMe", C::open_readme, "Open client ReadMe"),
      w.item("E&xit\tAlt+F4", C::exit, "Quit"),
  };

  std::vector<MenuEntry> accessibility = {
      w.toggle("Speech &gag\tF6", C::speech_gag, "speech_status", "Toggle speech gag"),
      w.toggle("F&aster screen reader support\tF7", C::fast_reader, "fast_reader",
               "Toggle faster screen reader mode"),
  };
  if (mac) {
    accessibility.emplace_back(SubMenu(
        "&VoiceOver Settings",
        {
            // Mnemonics on the word that tells the items apart, none a letter a shortcut takes.
            w.item("Switch &Voice", C::voiceover_switch_voice, "Change VoiceOver Voice"),
            w.item("VoiceOver volume &down\tShift+F9", C::voiceover_volume_down,
                   "Lower VoiceOver speech volume"),
            w.item("VoiceOver volume &up\tShift+F10", C::voiceover_volume_up,
                   "Raise VoiceOver speech volume"),
            w.item("VoiceOver r&ate down\tCtrl+Shift+F9", C::voiceover_rate_down,
                   "Lower VoiceOver speech rate"),
            w.item("VoiceOver rate u&p\tCtrl+Shift+F10", C::voiceover_rate_up,
                   "Raise VoiceOver speech rate"),
            w.item("VoiceOver pitc&h down", C::voiceover_pitch_down,
                   "Lower VoiceOver speech pitch"),
            w.item("VoiceOver p&itch up", C::voiceover_pitch_up, "Raise VoiceOver speech pitch"),
        }));
  }

  std::vector<MenuEntry> display = {
      w.toggle("Co&mmands in output\tShift+F1", C::commands_in_output, "command_status",
               "Toggle commands in output"),
      w.toggle("B&lank lines in output\tShift+F2", C::blank_lines, "blanklines_status",
               "Toggle blank lines in output"),
      w.item("Font s&ettings\tAlt+F", C::font_settings, "Change font"),
  };

  std::vector<MenuEntry> logs = {
      w.item("Open current &log day\tCtrl+L", C::open_current_log_day, "Open todays log"),
      w.item("Open log by &date\tCtrl+S", C::open_log_by_date, "Search log date"),
      w.item("Search logs by &keyword\tAlt+S", C::search_logs, "Search all log files"),
      w.item("&Get Logs Size For This Session", C::logs_size, "Get total log size"),
      w.toggle("Toggle Log Ti&mestamps", C::log_timestamps, "log_timestamp",
               "Toggle log timestamps"),
  };

  std::vector<MenuEntry> session = {
      w.toggle("Toggle &auto login", C::toggle_auto_login, "auto_login", "Toggle auto login"),
      w.item("&Manage auto login command", C::manage_auto_login, "Change auto login command"),
      w.item("Manage server &details", C::manage_server_details, "Manage server details"),
  };

  std::vector<MenuEntry> sounds = {
      SubMenu("&Volume",
              {
                  w.item("Volume &Down\tF9", C::volume_down, "Turn volume down"),
                  w.item("Volume &Up\tF10", C::volume_up, "Turn volume up"),
                  w.toggle("Use 5 &percent volume steps", C::fine_volume_steps, "fine_volume_steps",
                           "Toggle smaller volume changes"),
              }),
      w.toggle("&Enable roundtime sound\tF5", C::roundtime_sound, "roundtime_status",
               "Toggle roundtime sound"),
      w.toggle("&Master Sounds\tF11", C::master_sounds, "sound_status", "Toggle all sounds"),
      w.toggle("Soci&al Sounds\tF12", C::social_sounds, "social_status", "Toggle social sounds"),
      w.item("Offset mana&ger\tOffsets", C::offset_manager, "Manage sound volume offsets"),
  };

  std::vector<MenuEntry> tools = {
      w.item("Check Client &Memory Usage\tCtrl+M", C::memory_usage, "Check client memory"),
      w.item("Check B&attery Status\tCtrl+Shift+B", C::battery_status, "Check battery status"),
      w.refreshing(
          "C&hange buffer settings. Current: " + buffer_text(snapshot.buffer_value) + "\tAlt+B",
          C::buffer_settings, "Change buffer settings", std::nullopt),
      w.toggle("Auto R&econnect", C::auto_reconnect, "auto_reconnect", "Toggle auto reconnections"),
      w.toggle("&Local Edit", C::local_edit, "local_edit", "Toggle local editing"),
      w.toggle("Local Edit &Prompt", C::local_edit_prompt, "local_edit_prompt",
               "Toggle local editing prompt"),
      w.item("Creat &desktop shortcut", C::desktop_shortcut, "Create new shortcut"),
      w.toggle("Toggle Auto &Updating", C::auto_update, "auto_update", "Toggle auto updating"),
  };

  // The player's own scripts (docs/guide.md).
  std::vector<MenuEntry> scripts = {
      w.item("R&eload scripts", C::reload_scripts, "Load the scripts again"),
      w.item("L&ist triggers", C::list_triggers, "Turn triggers on or off"),
      w.item("O&pen the session's script", C::open_session_script,
             "Edit this session's script"),
      w.item("S&how script errors", C::show_script_errors, "Hear the scripts' errors again"),
  };

  std::vector<MenuEntry> window = {
      SubMenu(
          "Scro&ll Settings",
          {
              w.toggle("Toggle if the o&utput window scrolls while client isn't in focus and "
                       "you're in output",
                       C::output_scroll_unfocused, "no_focus", "Toggle output focus scrolling"),
              w.toggle("Toggle if the &input window scrolls to bottom if you tab from output "
                       "back into input, or alt+tab between windows",
                       C::input_scrolling, "input_scrolling", "Toggle input focus scrolling"),
              w.toggle("Toggle Scroll &Lock", C::scroll_lock, "scroll_lock", "Toggle Scroll Lock"),
          }),
      w.toggle("&DND mode\tDND", C::dnd_mode, "dnd_mode", "Toggle DND mode"),
      w.item("N&umber of lines in the output window\tAlt+O", C::count_output_lines,
             "Count lines in output window"),
      w.item("Cl&ear output window\tCtrl+Shift+Alt+C", C::clear_output, "Clear output window"),
      w.item("Check output window si&ze\tCtrl+Shift+O", C::output_size, "Check output window size"),
  };

  std::vector<MenuEntry> about = {
      w.item("&View contributors\tContributors", C::contributors, "See who helped contribute"),
      w.item("&Message from Orlenna", C::author_message, "Message from Orlenna"),
      w.item("Client v&ersion", C::client_version, "See what version the client is"),
      w.item("Check for &update\tUpdate", C::check_update, "Check for a client update"),
      w.item("Retrieve &Platform", C::platform, "View packaged platform"),
  };

  MenuModel model;
  model.emplace_back("Fil&e", std::move(file));
  model.emplace_back("&Accessibility", std::move(accessibility));
  model.emplace_back("Dis&play", std::move(display));
  model.emplace_back("Lo&gs", std::move(logs));
  model.emplace_back("&Manage Session", std::move(session));
  model.emplace_back("Soun&ds", std::move(sounds));
  model.emplace_back("Too&ls", std::move(tools));
  model.emplace_back("Scr&ipts", std::move(scripts));
  model.emplace_back(mac ? "&View" : "&Window", std::move(window));
  model.emplace_back("Abo&ut", std::move(about));
  return model;
}

namespace {

void visit_entries(const std::vector<MenuEntry>& entries,
                   const std::function<void(const MenuAction&)>& visit) {
  for (const auto& entry : entries) {
    if (const auto* action = std::get_if<MenuAction>(&entry)) {
      visit(*action);
    } else if (const auto* sub = std::get_if<SubMenu>(&entry)) {
      visit_entries(sub->items(), visit);
    }
  }
}

}  // namespace

void for_each_action(const MenuModel& model, const std::function<void(const MenuAction&)>& visit) {
  for (const auto& [label, entries] : model) visit_entries(entries, visit);
}

}  // namespace quorinth
