#include "ui/app_commands.h"

#include <wx/choicdlg.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "core/app/app_paths.h"
#include "core/app/client_state.h"
#include "core/app/error_hooks.h"
#include "core/app/process.h"
#include "core/app/session_clock.h"
#include "core/app/thread_name.h"
#include "core/app/utf8_path.h"
#include "core/commands/auto_login.h"
#include "core/commands/battery.h"
#include "core/commands/desktop_shortcut.h"
#include "core/commands/info_commands.h"
#include "core/commands/log_size.h"
#include "core/commands/toggles.h"
#include "core/commands/voiceover_commands.h"
#include "core/speech/voice_controls.h"
#include "core/input/command_entry.h"
#include "core/input/copy_action.h"
#include "core/storage/docs.h"
#include "core/text/text_lines.h"
#include "ui/choice_menu.h"
#include "ui/client_app.h"
#include "ui/clipboard.h"
#include "ui/hint_text_entry_dialog.h"
#include "ui/key_handlers.h"
#include "ui/player_scripts.h"
#include "ui/text_panes.h"

namespace quorinth::ui {
namespace {

void write_text_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path_to_utf8(path));
}

class WxAutoLoginDialogs final : public AutoLoginDialogs {
 public:
  explicit WxAutoLoginDialogs(wxWindow* parent) : parent_(parent) {}

  std::optional<std::size_t> choose(const std::string& title, const std::string& message,
                                    const std::vector<std::string>& choices) override {
    wxArrayString items;
    for (const auto& choice : choices) items.Add(wxString::FromUTF8(choice));
    wxSingleChoiceDialog dialog(parent_, wxString::FromUTF8(message), wxString::FromUTF8(title),
                                items);
    if (dialog.ShowModal() != wxID_OK || dialog.GetSelection() < 0) return std::nullopt;
    return static_cast<std::size_t>(dialog.GetSelection());
  }

  std::optional<std::string> enter_text(const std::string& title, const std::string& message,
                                        const std::string& hint,
                                        const std::string& error_text) override {
    HintTextEntryDialog dialog(
        parent_, wxString::FromUTF8(message), wxString::FromUTF8(title), wxString::FromUTF8(hint),
        wxEmptyString, [](const std::string& text) { return !text.empty(); },
        wxString::FromUTF8(error_text));
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return std::string(dialog.GetValue().utf8_str());
  }

  void message_box(const std::string& message, const std::string& title) override {
    wxMessageBox(wxString::FromUTF8(message), wxString::FromUTF8(title), wxOK | wxICON_INFORMATION,
                 parent_);
  }

 private:
  wxWindow* parent_;
};

// What the macOS voice commands need: the speech back end's voice settings, the settings file,
// speech, the message box and the choice menu.
class WxVoiceOverHost final : public VoiceOverCommandHost {
 public:
  explicit WxVoiceOverHost(ClientApp& app) : app_(app) {}

  ClientState& state() override { return app_.state; }
  VoiceControls* voice_controls() override {
    // The router keeps the back end for the rest of the run.
    const auto backend = app_.speech()._init_screen_reader();
    return backend ? backend->voice_controls() : nullptr;
  }
  void save_settings(std::string_view key) override { app_.save_settings({std::string(key)}); }
  void announce_to_screen_reader(const std::string& text, int update_output) override {
    app_.announce_to_screen_reader(text, update_output != 0);
  }
  void message_box(const std::string& message, const std::string& caption) override {
    wxMessageBox(wxString::FromUTF8(message), wxString::FromUTF8(caption),
                 wxOK | wxICON_INFORMATION, app_.frame);
  }
  std::optional<std::size_t> choose(const std::vector<std::string>& options) override {
    const auto chosen = fancy_menu(kTopWindowParent, options);
    if (!chosen) return std::nullopt;
    return chosen->position;
  }

 private:
  ClientApp& app_;
};

}  // namespace

AppCommands::AppCommands(ClientApp& app, PaneKeys& pane_keys)
    : app_(app),
      pane_keys_(pane_keys),
      system_info_(make_system_info()),
      menu_view_(app.frame, modifier_mapping(get_platform_kind())),
      menu_bar_(
          menu_view_,
          [this] {
            MenuSnapshot snapshot;
            snapshot.platform_kind = get_platform_kind();
            snapshot.buffer_value = app_.state.value("buffer_value");
            if (snapshot.buffer_value.is_null()) snapshot.buffer_value = 128;
            return client_file_menu(
                snapshot, [this](MenuCommand command) { return menu_action(command); },
                [this] { refresh_menu_checks(); });
          },
          [this](std::string_view name) { return client_flag(app_.state, name); },
          modifier_mapping(get_platform_kind())),
      search_view_(app.output_box, app.input_box, *app.input_view(), app.command_entry()->history(),
                   {[this](const std::string& text) { announce_to_screen_reader(text, 0); },
                    [this] { pane_keys_.keeper().note_searched_output_match(); },
                    [this] { pane_keys_.keeper().keep_searched_history_entry(); }}),
      search_(search_view_) {}

ClientState& AppCommands::state() { return app_.state; }

void AppCommands::announce_to_screen_reader(const std::string& text, int update_output) {
  app_.announce_to_screen_reader(text, update_output != 0);
}

void AppCommands::save_session(std::string_view key) { app_.save_session({std::string(key)}); }

void AppCommands::restart_mixer() { app_.audio_mixer().restart_from_settings(true); }

void AppCommands::rebuild_menus() {
  app_.safe_call_after([this] {
    build_menus();
    refresh_menu_checks();
  });
}

void AppCommands::send_data(const std::string& line) { app_.send_data(line); }

void AppCommands::send_out_of_band(const std::string& line) { app_.send_out_of_band(line); }

long AppCommands::number_of_lines() { return app_.output_box->GetNumberOfLines(); }

std::optional<std::string> AppCommands::text() {
  return std::string(app_.output_box->GetValue().utf8_str());
}

std::optional<std::string> AppCommands::range_text() {
  wxTextCtrl* output = app_.output_box;
  return std::string(output->GetRange(0, output->GetLastPosition()).utf8_str());
}

void AppCommands::clear() { app_.output_box->ChangeValue(wxString()); }

void AppCommands::setup_accelerators() {
  menu_bar_.setup_accelerators(
      extra_accel_entries(get_platform_kind()),
      [this](const ExtraAccelEntry& entry) { return extra_action(entry); });
}

void AppCommands::build_menus() {
  // The toolkit reads the labels' shortcut texts too and reports the reminders of typed
  // commands ("DND") as keys it does not know; they are meant to be shown only.
  wxLogNull quiet;
  if (auto* scripts = app_.scripts()) menu_bar_.set_player_keys(scripts->key_actions());
  menu_bar_.build_menus();
}

void AppCommands::refresh_menu_checks() { menu_bar_.refresh_menu_checks(); }

void AppCommands::open_document(std::string_view display_name, std::string_view file_name) {
  // Told as the typed commands tell it: a player who chose the item must hear why nothing
  // opened.
  const std::string missing = view_docs(
      display_name, file_name, [](const std::vector<std::string>& argv) { launch_detached(argv); });
  if (!missing.empty()) announce_to_screen_reader(missing, 1);
}

std::function<void()> AppCommands::menu_action(MenuCommand command) {
  using C = MenuCommand;
  auto host = [this](void (*command_fn)(CommandHost&)) {
    return [this, command_fn] { command_fn(*this); };
  };
  auto pane = [this](void (*command_fn)(CommandHost&, OutputPaneAccess&)) {
    return [this, command_fn] { command_fn(*this, *this); };
  };
  auto voiceover = [this](void (*command_fn)(VoiceOverCommandHost&)) {
    return [this, command_fn] {
      WxVoiceOverHost voice_host(app_);
      command_fn(voice_host);
    };
  };
  switch (command) {
    case C::open_changelog:
      return [this] { open_document("Changelog", "Changelog.txt"); };
    case C::open_commands:
      return [this] { open_document("Commands", "Commands.txt"); };
    case C::open_readme:
      return [this] { open_document("ReadMe", "ReadMe.txt"); };
    case C::exit:
      return [this] { app_.request_close(); };
    case C::speech_gag:
      return host(&SpeechToggle);
    case C::fast_reader:
      return host(&FastSRToggle);
    case C::commands_in_output:
      return host(&CommandsToggle);
    case C::blank_lines:
      return host(&BlankLineToggle);
    case C::font_settings:
      return [this] { app_.update_font(); };
    case C::logs_size:
      return host(&AnnounceLogsSize);
    case C::log_timestamps:
      return host(&ToggleLogTimestamps);
    case C::toggle_auto_login:
      return host(&toggle_auto_login);
    case C::manage_auto_login:
      return [this] {
        WxAutoLoginDialogs dialogs(app_.frame);
        handle_auto_login(*this, dialogs);
      };
    case C::manage_server_details:
      return [this] { app_.handle_connection_info(); };
    case C::volume_down:
      return host(&VolDown);
    case C::volume_up:
      return host(&VolUp);
    case C::fine_volume_steps:
      return host(&FineVolumeStepsToggle);
    case C::roundtime_sound:
      return host(&RoundtimeToggle);
    case C::master_sounds:
      return host(&SoundsToggle);
    case C::social_sounds:
      return host(&SocialToggle);
    case C::memory_usage:
      return [this] { CheckMemoryUsage(*this, *system_info_); };
    case C::battery_status:
      return host(&CheckBatteryStatus);
    case C::buffer_settings:
      return host(&BufferSettings);
    case C::auto_reconnect:
      return [this] {
        AutoReconnection(*this);
        app_.reconnect_setting_changed();
      };
    case C::local_edit:
      return host(&LocalEdit);
    case C::local_edit_prompt:
      return host(&LocalEditPrompt);
    case C::desktop_shortcut:
      return
          [this] { CreateDesktopShortcut(*this, std::string(app_.frame->GetTitle().utf8_str())); };
    case C::auto_update:
      return host(&handle_autoupdate);
    case C::dnd_mode:
      return [this] {
        if (auto* entry = app_.command_entry()) entry->handle_dnd();
      };
    case C::count_output_lines:
      return pane(&CountWindowLines);
    case C::clear_output:
      return pane(&ClearOutputWindow);
    case C::output_size:
      return pane(&CheckOutputSize);
    case C::output_scroll_unfocused:
      return host(&toggle_output_scroll);
    case C::input_scrolling:
      return host(&ToggleInputScroll);
    case C::scroll_lock:
      return host(&toggle_scroll_lock);
    case C::contributors:
      return host(&handle_contributors);
    case C::author_message:
      return host(&ReasonForCreation);
    case C::client_version:
      return host(&ZarnikVersion);
    case C::check_update:
      return host(&CheckUpdate);
    case C::platform:
      return host(&CheckPlatform);
    case C::open_current_log_day:
      return [this] { open_current_log_day(); };
    case C::open_log_by_date:
      return [this] { open_log_by_date(); };
    case C::search_logs:
      return [this] { search_logs(); };
    case C::offset_manager:
      return [this] { app_.sound_offset(); };
    case C::reload_scripts:
      return [this] {
        if (auto* scripts = app_.scripts()) scripts->reload(true);
      };
    case C::list_triggers:
      return [this] {
        if (auto* scripts = app_.scripts()) scripts->list_triggers();
      };
    case C::open_session_script:
      return [this] {
        if (auto* scripts = app_.scripts()) scripts->open_session_script();
      };
    case C::show_script_errors:
      return [this] {
        if (auto* scripts = app_.scripts()) scripts->show_errors();
      };
    case C::voiceover_switch_voice:
      return voiceover(&switch_voice);
    case C::voiceover_volume_down:
      return voiceover(&voiceover_volume_down);
    case C::voiceover_volume_up:
      return voiceover(&voiceover_volume_up);
    case C::voiceover_rate_down:
      return voiceover(&voiceover_rate_down);
    case C::voiceover_rate_up:
      return voiceover(&voiceover_rate_up);
    case C::voiceover_pitch_down:
      return voiceover(&voiceover_pitch_down);
    case C::voiceover_pitch_up:
      return voiceover(&voiceover_pitch_up);
  }
  return {};
}

std::function<void()> AppCommands::extra_action(const ExtraAccelEntry& entry) {
  const std::string& name = entry.name;
  const int n = entry.argument;
  if (name.rfind("HISTORY_DIGIT_", 0) == 0) {
    return [this, n] { app_.speech().announce_output_history(n); };
  }
  if (name.rfind("RECALL_DIGIT_", 0) == 0) {
    return [this, n] {
      if (auto* command_entry = app_.command_entry()) command_entry->recall_command(n);
    };
  }
  using C = MenuCommand;
  static const std::map<std::string, C, std::less<>> kMenuTwins = {
      {"ALT_O", C::count_output_lines},
      {"CTRL_SHIFT_O", C::output_size},
      {"CTRL_SHIFT_B", C::battery_status},
      {"CTRL_SHIFT_ALT_C", C::clear_output},
      {"ALT_F", C::font_settings},
      {"CTRL_M", C::memory_usage},
      {"CTRL_L", C::open_current_log_day},
      {"CTRL_S", C::open_log_by_date},
      {"ALT_S", C::search_logs},
      {"ALT_B", C::buffer_settings},
      {"F9", C::volume_down},
      {"F10", C::volume_up},
      {"F11", C::master_sounds},
      {"F12", C::social_sounds},
      {"F5", C::roundtime_sound},
      {"F6", C::speech_gag},
      {"F7", C::fast_reader},
      {"SHIFT_F1", C::commands_in_output},
      {"SHIFT_F2", C::blank_lines},
  };
  if (const auto twin = kMenuTwins.find(name); twin != kMenuTwins.end()) {
    return menu_action(twin->second);
  }
  if (name == "CTRL_F") return [this] { find_dialog(); };
  if (name == "ALT_R") return [this] { reload_last_command(); };
  if (name == "ALT_C") return [this] { handle_copy_action(); };
  if (name == "ALT_T") return [this] { AnnounceTimeAndSessionLength(*this); };
  if (name == "ALT_N") return [this] { rename_session(); };
  if (name == "F3") return [this] { goto_match(1); };
  if (name == "SHIFT_F3") return [this] { goto_match(-1); };
  if (name == "TAB") return [this] { pane_keys_.keeper().on_tab(); };
  if (name == "SCROLL_LOCK") return [this] { toggle_scroll_lock(*this); };
  return {};
}

void AppCommands::reload_last_command() {
  auto* entry = app_.command_entry();
  if (entry == nullptr) return;
  entry->load_last_command();
  announce_to_screen_reader("Reloaded last command to input.", 1);
  app_.input_view()->move_caret_to_end();
}

void AppCommands::handle_copy_action() {
  auto& keeper = pane_keys_.keeper();
  auto* entry = app_.command_entry();
  static const std::vector<std::string> kNoHistory;
  const auto copy = copy_action(
      keeper._is_output_focused(), keeper._is_input_focused(),
      [this] { return text().value_or(std::string()); },
      entry != nullptr ? entry->history().command_history() : kNoHistory);
  if (!copy) return;
  announce_to_screen_reader(copy->announcement, 1);
  copy_to_clipboard(copy->text);
}

void AppCommands::rename_session() {
  app_.set_session_name();
  app_.frame->SetTitle(
      wxString::FromUTF8(window_title(app_.state.session_name, app_.state.game_name)));
}

void AppCommands::find_dialog() {
  auto& keeper = pane_keys_.keeper();
  const bool output_before = keeper._is_output_focused();
  const auto term = ask_search_term(app_.frame);
  if (!term) return;
  // Where focus is back already it decides; where the toolkit has not yet given it back, the
  // pane that had it before the dialog does.
  const bool input_now = keeper._is_input_focused();
  const bool output_now = keeper._is_output_focused();
  const bool output = output_now || (!input_now && output_before);
  search_.search(*term, output);
}

void AppCommands::goto_match(int direction) { search_.goto_match(direction); }

void AppCommands::measure_cpu(std::function<void(const CpuInfo&)> answer) {
  // Detached: a sample in progress must not keep the client from exiting.
  std::thread([post = app_.background_poster(), answer = std::move(answer)] {
    name_this_thread("CpuInfo");
    run_thread_body("CpuInfo", [&] {
      // A reader of its own: the interface thread may read the memory figures meanwhile.
      const auto reader = make_system_info();
      const CpuInfo figures = get_cpu_info(*reader);
      post([answer, figures] { answer(figures); });
    });
  }).detach();
}

void AppCommands::open_log_file(const std::filesystem::path& path,
                                const std::string& missing_message) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    app_.announce_to_screen_reader(missing_message, false);
    return;
  }
  open_in_default_app(path);
}

void AppCommands::open_current_log_day() {
  const std::tm today = local_time(std::time(nullptr));
  const auto path = log_file_path(app_dir(), app_.state.session, today.tm_year + 1900,
                                  today.tm_mon + 1, today.tm_mday);
  open_log_file(path, "Log file does not exist: " + path_to_utf8(path));
}

void AppCommands::open_log_by_date() {
  wxTextEntryDialog ask(app_.frame, "Enter date (MM/DD/YYYY):", "Open Log by Date");
  if (ask.ShowModal() != wxID_OK) return;
  const auto date = parse_us_date(std::string(ask.GetValue().utf8_str()));
  if (!date) {
    app_.announce_to_screen_reader("Invalid date format. Use MM/DD/YYYY.", false);
    return;
  }
  open_log_file(log_file_path(app_dir(), app_.state.session, date->year, date->month, date->day),
                "No log file found for that date.");
}

void AppCommands::search_logs() {
  wxTextEntryDialog ask(app_.frame, "Enter search term:", "Search Logs");
  if (ask.ShowModal() != wxID_OK) return;
  const std::string term(strip_space(std::string(ask.GetValue().utf8_str())));
  if (term.empty()) return;
  app_.announce_to_screen_reader("Searching logs. Please wait.", false);
  const auto folder = app_dir() / "logs" / path_from_utf8(app_.state.session);
  // Detached: a long search must not keep the client from exiting.
  std::thread([post = app_.background_poster(), folder, term, this] {
    name_this_thread("LogSearch");
    run_thread_body("LogSearch", [&] {
      // A file that cannot be read is reported on the console and left out.
      auto found = std::make_shared<FoundLogs>();
      found->results = ::quorinth::search_logs(folder, term);
      // Made here: for a common word the text and page take seconds, and the window must keep
      // answering meanwhile.
      if (!found->results.days.empty()) {
        found->text = log_matches_text(found->results);
        found->html = log_matches_html(found->results, term);
      }
      post([this, found] { handle_search_results(std::move(*found)); });
    });
  }).detach();
}

std::optional<double> AppCommands::resident_mib() {
  const auto figures = system_info_->memory();
  if (!figures || !figures->resident_set_size) return std::nullopt;
  return static_cast<double>(*figures->resident_set_size) / (1024.0 * 1024.0);
}

void AppCommands::handle_search_results(FoundLogs found) {
  const auto memory_line = [this](const char* tag) {
    const auto mib = resident_mib();
    char text[128];
    std::snprintf(text, sizeof text, "[%s] Memory Usage: %.2f MB", tag, mib.value_or(0.0));
    app_.announce_to_screen_reader(text, false);
    return mib.value_or(0.0);
  };
  const double before = memory_line("Before log search handling");
  const bool presented = [&] {
    if (found.results.days.empty()) {
      app_.announce_to_screen_reader("No matches found.", false);
      return true;
    }
    const auto text_path = app_dir() / "log_matches.txt";
    const auto html_path = app_dir() / "log_matches.html";
    try {
      write_text_file(text_path, found.text);
      copy_to_clipboard(found.text);
      write_text_file(html_path, found.html);
      if (!open_in_browser(html_path)) {
        throw std::runtime_error("cannot open " + path_to_utf8(html_path) + " in the browser");
      }
    } catch (const std::exception& e) {
      app_.announce_to_screen_reader(std::string("Failed to open HTML: ") + e.what(), false);
      return false;
    }
    app_.announce_to_screen_reader(std::to_string(found.results.count()) +
                                       " result(s) shown in browser and copied to clipboard. " +
                                       found.results.summary,
                                   false);
    return true;
  }();
  // The player has heard why the page did not open; memory figures would bury it.
  if (!presented) return;
  found = {};
  const double after = memory_line("After cleanup");
  char change[64];
  std::snprintf(change, sizeof change, "Memory change: %.2f MB", after - before);
  app_.announce_to_screen_reader(change, false);
}

}  // namespace quorinth::ui
