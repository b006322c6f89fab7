#include "ui/client_app.h"

#include <wx/display.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <limits>
#include <shared_mutex>
#include <thread>
#include <utility>

#include "core/app/app_paths.h"
#include "core/app/error_hooks.h"
#include "core/app/process.h"
#include "core/app/quietly.h"
#include "core/app/session_clock.h"
#include "core/app/thread_name.h"
#include "core/app/utf8_path.h"
#include "core/buffers/buffer_keys.h"
#include "core/commands/info_commands.h"
#include "core/logs/error_log.h"
#include "core/logs/profiler.h"
#include "core/reconnect/internet_probe.h"
#include "core/speech/voiceover_settings.h"
#include "core/storage/docs.h"
#include "core/storage/session_actions.h"
#include "core/storage/session_file.h"
#include "core/storage/settings.h"
#include "platform/accessibility.h"
#include "platform/control_key_tap.h"
#include "platform/credential_store.h"
#include "platform/idle.h"
#include "platform/look.h"
#include "platform/process_list.h"
#include "platform/speech_backend_factory.h"
#include "platform/system_trust.h"
#include "ui/app_commands.h"
#include "ui/clipboard.h"
#include "ui/key_handlers.h"
#include "ui/main_window.h"
#include "ui/player_font.h"
#include "ui/player_scripts.h"
#include "ui/session_dialogs.h"
#include "ui/sound_offset_dialogs.h"
#include "ui/text_panes.h"
#include "ui/ui_timers.h"
#include "platform/termination.h"

namespace quorinth::ui {
namespace {

// A switch as the settings file holds it, for readers that must not use the interface thread's
// copy or that follow the file by design.
bool saved_setting_on(std::string_view key) { return json_flag(load_settings(key)); }

std::optional<InputKey> history_key(int code) {
  switch (code) {
    case WXK_UP:
    case WXK_NUMPAD_UP:
      return InputKey::kUp;
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN:
      return InputKey::kDown;
    case WXK_HOME:
    case WXK_NUMPAD_HOME:
      return InputKey::kHome;
    case WXK_END:
    case WXK_NUMPAD_END:
      return InputKey::kEnd;
    case WXK_PAGEUP:
    case WXK_NUMPAD_PAGEUP:
      return InputKey::kPageUp;
    case WXK_PAGEDOWN:
    case WXK_NUMPAD_PAGEDOWN:
      return InputKey::kPageDown;
    case WXK_ESCAPE:
      return InputKey::kEscape;
    default:
      return std::nullopt;
  }
}

}  // namespace

ClientApp::ClientApp()
    : credentials(platform::make_credential_store()),
      dispatch_({[this] { return _can_post_ui(); }, [] { return wxThread::IsMain(); },
                 [](UiDispatch::Work work) { return call_later(1, std::move(work)); },
                 [this](UiDispatch::Work work) { CallAfter(std::move(work)); },
                 [](UiDispatch::Work work) {
                   if (!platform::has_idle_road()) return call_later(1, std::move(work));
                   platform::run_when_idle(std::move(work));
                   return true;
                 }}),
      ui_thread_(dispatch_, &call_later, [] { return wxThread::IsMain(); }),
      net_queue_(ui_thread_, _closing),
      output_(state, ui_thread_, _closing,
              OutputPipeline::Hooks{[this] { return is_focused(); },
                                    [this] { return scrolling_blocked(); },
                                    [this](std::string_view line) {
                                      return current_network() ? is_special_text(line)
                                                               : _plain_text_line(line);
                                    },
                                    [this](long removed) {
                                      if (pane_keys_) pane_keys_->keeper().output_trimmed(removed);
                                      if (commands_) commands_->output_trimmed(removed);
                                    },
                                    [this] {
                                      return output_box ? newest_line_start(output_box)
                                                        : std::numeric_limits<long>::max();
                                    },
                                    [this](std::size_t bytes) {
                                      net_queue_.set_shown_backlog(bytes);
                                    }}),
      // Readouts take the time-stamp switch from the settings file each time.
      buffers_(Buffering::Hooks{
          .timestamps_on = [] { return saved_setting_on("log_timestamp"); },
          .copy_to_clipboard = [](const std::string& text) { copy_to_clipboard(text); }}) {
  // The player opens the audio device as it loads, before any window exists.
  mixer_ = std::make_unique<AudioMixer>();
  player_ = std::make_unique<SoundPlayer>(
      *mixer_, SoundPlayer::Config{app_dir(), get_platform_kind(), load_settings("sound_cache_max"),
                                   load_settings("buffer_value")});
  app_link_ = std::make_shared<AppLink>();
  app_link_->app = this;
  platform::install_system_trust();
  speech_ = std::make_unique<SpeechRouter>(
      SpeechRouter::Config{get_platform_kind(),
                           &platform::make_speech_backend,
                           [](const std::string& text) { copy_to_clipboard(text); },
                           {}},
      state, output_, ui_thread_, steady_clock_source(), _closing);
  state.buffers_allowed = std::filesystem::exists(app_dir() / "enablebuffers.txt");
  register_client_state(&state);
}

ClientApp::~ClientApp() {
  _closing = true;
  join_connection_start();
  if (app_link_) {
    // Waits for an upload or a confirmation in progress; a confirmation gives up once closing.
    std::unique_lock lock(app_link_->mutex);
    app_link_->app = nullptr;
  }
  register_client_state(nullptr);
}

namespace {

class EditorChild final : public EditorProcess {
 public:
  explicit EditorChild(std::unique_ptr<ChildProcess> child) : child_(std::move(child)) {}
  bool ended() override { return child_->ended(); }

 private:
  std::unique_ptr<ChildProcess> child_;
};

constexpr std::string_view CONNECTION_LOST =
    "*** Connection lost. Type a command to reconnect. ***";
constexpr std::string_view CONNECTION_FAILED = "*** Could not connect to the server. ***";

std::vector<std::string> editor_command(const std::string& platform_kind,
                                        const std::filesystem::path& file) {
  if (platform_kind.find("mac") != std::string::npos) {
    // A new TextEdit that the command waits for, so the edit ends when the player quits it.
    return {"open", "-n", "-W", "-a", "TextEdit", path_to_utf8(file)};
  }
  if (platform_kind.find("win") != std::string::npos) return {"notepad.exe", path_to_utf8(file)};
  return {"xdg-open", path_to_utf8(file)};
}

}  // namespace

std::function<bool(std::function<void()>)> ClientApp::background_poster() {
  return [link = app_link_](std::function<void()> work) {
    std::shared_lock lock(link->mutex);
    return link->app != nullptr && link->app->safe_call_after(std::move(work));
  };
}

void ClientApp::make_edit_manager() {
  EditEnvironment env;
  env.start_editor = [kind = get_platform_kind()](
                         const std::filesystem::path& file) -> std::unique_ptr<EditorProcess> {
    auto child = ChildProcess::start(editor_command(kind, file));
    if (!child) return nullptr;
    return std::make_unique<EditorChild>(std::move(child));
  };
  env.send_line = [link = app_link_](const std::string& line) {
    std::shared_lock lock(link->mutex);
    if (link->app != nullptr && !link->app->_closing) link->app->send_line(line);
  };
  env.connected = [link = app_link_] {
    std::shared_lock lock(link->mutex);
    if (link->app == nullptr) return false;
    auto network = link->app->current_network();
    return network != nullptr && network->connected();
  };
  env.announce = [link = app_link_](const std::string& message) {
    std::shared_lock lock(link->mutex);
    if (link->app == nullptr) return;
    ClientApp* app = link->app;
    app->safe_call_after([app, message] { app->announce_to_screen_reader(message, false); });
  };
  // From the file: the edit thread must not read the interface thread's state.
  env.prompt_on_upload = [] { return saved_setting_on("local_edit_prompt"); };
  env.confirm_upload = [link = app_link_] {
    std::shared_lock lock(link->mutex);
    if (link->app == nullptr) return false;
    ClientApp* app = link->app;
    return app->ask_on_interface_thread([app] {
      wxMessageDialog ask(app->frame, "Send the code?", "Confirm",
                          wxYES_NO | wxICON_WARNING | wxCENTRE);
      return ask.ShowModal() == wxID_YES;
    });
  };
  env.backups_dir = app_dir() / "verbs";
  env.temp_root = std::filesystem::temp_directory_path();
  edit_manager_ = std::make_unique<SimpleEditManager>(std::move(env), [](std::exception_ptr error) {
    report_thread_exception("LocalEdit", error);
  });
}

bool ClientApp::OnInit() {
  const wxSize display = wxGetDisplaySize();

  state.session.clear();
  state.session_name.clear();
  state.game_name.clear();
  state.auto_login_string.clear();
  state.host_name.clear();
  state.auto_login = false;
  state.default_port = 0;
  state.tls_port = 0;

  platform::name_message_boxes_by_title();
  platform::report_child_changes();
  // The session menu is the first window: it already shows the player's size.
  platform::apply_interface_look(player_point_size(), player_point_size());
  verify_session_folder();
  if (get_platform_kind().find("mac") != std::string::npos) {
    // The session menu is already spoken with the player's voice.
    speech_->_init_screen_reader();
    state.settings["voiceover_data"] = load_settings("voiceover_data");
    _apply_voiceover_settings();
  }
  sessions_menu();
  load_session();
  save_session();

  frame = new wxFrame(nullptr, wxID_ANY,
                      wxString::FromUTF8(window_title(state.session_name, state.game_name)),
                      wxDefaultPosition, display);
  frame_alive_ = true;
  frame->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
    if (event.GetEventObject() == frame) frame_alive_ = false;
    event.Skip();
  });

  placeholder_ = new wxPanel(frame);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->AddStretchSpacer();
  sizer->Add(new wxStaticText(placeholder_, wxID_ANY, "Loading..."), 0, wxALIGN_CENTER | wxALL, 10);
  sizer->AddStretchSpacer();
  placeholder_->SetSizer(sizer);

  _app_active = true;
  _any_window_active = true;

  frame->Show();
  frame->Raise();
  wxYieldIfNeeded();

  call_later(1, [this] { build_ui(); });
  call_later(2, [this] { _sync_focus_state(); });
  start_global_mac_ctrl_stop_monitor();
  return true;
}

void ClientApp::_apply_voiceover_settings() {
  ::quorinth::_apply_voiceover_settings(state, get_platform_kind(),
                                        [this] { return speech_->_init_screen_reader(); });
}

void ClientApp::start_global_mac_ctrl_stop_monitor() {
  if (mac_ctrl_monitor_) return;
  auto taps = platform::make_key_event_tap_system();
  if (!taps) return;
  MacControlKeyMonitor::Hooks hooks;
  hooks.interrupt_speech = [this] { interrupt_speech(); };
  hooks.post_to_interface_thread = [this](std::function<void()> work) {
    safe_call_after(std::move(work));
  };
  hooks.console_line = [](const std::string& line) { std::cout << line << std::endl; };
  mac_ctrl_monitor_ = std::make_unique<MacControlKeyMonitor>(std::move(taps), ctrl_stop_,
                                                             std::move(hooks));
  mac_ctrl_monitor_->start();
}

void ClientApp::stop_global_mac_ctrl_stop_monitor() {
  if (mac_ctrl_monitor_) mac_ctrl_monitor_->stop();
}

void ClientApp::sessions_menu() {
  // Before the main window exists the menu and its dialogs have no parent.
  WxSessionDialogs dialogs(nullptr);
  if (!::quorinth::sessions_menu({state, *credentials, dialogs})) _exit_app_cleanly();
}

void ClientApp::load_session() { ::quorinth::load_session(state, *credentials); }

void ClientApp::save_session() {
  ::quorinth::save_session(state, *credentials);
  refresh_login_snapshot();
}

void ClientApp::save_session(const std::vector<std::string>& keys) {
  ::quorinth::save_session(state, *credentials, keys);
  refresh_login_snapshot();
}

void ClientApp::refresh_login_snapshot() {
  std::lock_guard lock(login_mutex_);
  login_enabled_ = state.auto_login;
  login_line_ = state.auto_login_string;
  address_ = {state.host_name, state.default_port, state.tls_port, requires_tls(state)};
  session_id_ = state.session;
}

void ClientApp::remember_verified_tls(const std::string& host) {
  // Only for the session's own host: the player may have edited it since that attempt began.
  if (!same_host_name(host, state.host_name) || state.verified_tls_host == host) return;
  state.verified_tls_host = host;
  save_session({std::string(VERIFIED_TLS_HOST_KEY)});
}

bool ClientApp::set_session_name() {
  WxSessionDialogs dialogs(frame);
  const bool changed = ::quorinth::set_session_name({state, *credentials, dialogs});
  refresh_login_snapshot();
  return changed;
}

void ClientApp::handle_connection_info() {
  WxSessionDialogs dialogs(frame);
  const bool required_before = requires_tls(state);
  ::quorinth::handle_connection_info({state, *credentials, dialogs});
  // The player allowed the plain port again: the connection forgets what it saw too.
  if (required_before && state.verified_tls_host.empty()) {
    if (auto network = current_network()) network->forget_verified_tls();
  }
  // The player was told the details apply at the next connection.
  refresh_login_snapshot();
}

void ClientApp::announce_to_screen_reader(const std::string& text, bool update_output) {
  speech_->announce_to_screen_reader(text, update_output ? 1 : 0);
}

void ClientApp::interrupt_speech() { speech_->interrupt_speech(); }

void ClientApp::update_output(std::string_view text) { output_.update_output(text); }

void ClientApp::send_line(const std::string& line) {
  if (auto network = current_network()) network->send_data(line);
}

void ClientApp::send_out_of_band(const std::string& line) {
  if (auto network = current_network()) network->send_out_of_band(line);
}

std::shared_ptr<ClientNetwork> ClientApp::current_network() const {
  std::lock_guard lock(network_mutex_);
  return network_;
}

bool ClientApp::ask_on_interface_thread(std::function<bool()> question) {
  auto answer = std::make_shared<std::promise<bool>>();
  auto result = answer->get_future();
  const bool posted = safe_call_after([question = std::move(question), answer] {
    bool yes = false;
    try {
      yes = question();
    } catch (...) {
    }
    answer->set_value(yes);
  });
  if (!posted) return false;
  // A dialog that never runs because the client is going down counts as Cancel.
  while (result.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
    if (_closing) return false;
  }
  return result.get();
}

void ClientApp::make_network() {
  ClientNetwork::Settings settings;
  {
    // This runs on the start-up worker: the session itself belongs to the interface thread.
    std::lock_guard lock(login_mutex_);
    settings.host = address_.host;
    settings.port = address_.port;
    settings.ssl_port = address_.ssl_port;
    settings.session = session_id_;
  }
  ClientNetwork::Hooks hooks;
  hooks.queue_network_messages = [this](ClientNetwork&, const LineSource& source,
                                        std::vector<std::string> lines) {
    return net_queue_.queue_network_messages(
        [this, source](std::vector<std::string>& portion) {
          // Before the connection's first text is shown, not at the next tick of the clock.
          show_connection_change();
          if (!dispatcher_) return;
          // What a line sets off is judged by the connection that carried it. A dialog opened
          // by the dispatch may dispatch other portions meanwhile; each restores what it found.
          struct Restore {
            LineSource& now;
            LineSource saved;
            ~Restore() { now = std::move(saved); }
          } restore{dispatch_source_, std::exchange(dispatch_source_, source)};
          dispatcher_->handle_message(std::move(portion));
        },
        std::move(lines));
  };
  hooks.wait_for_room = [this](const std::function<bool()>& left_behind) {
    net_queue_.wait_for_room(left_behind);
  };
  hooks.wake_waiting_reader = [this] { net_queue_.wake_waiting_readers(); };
  hooks.safe_call_after = [this](std::function<void()> work) {
    return safe_call_after(std::move(work));
  };
  hooks.call_later = [](std::chrono::milliseconds delay, std::function<void()> work) {
    call_later(static_cast<int>(delay.count()), std::move(work));
  };
  hooks.closing = [this] { return _closing.load(); };
  hooks.server_address = [this] {
    std::lock_guard lock(login_mutex_);
    return address_;
  };
  hooks.not_encrypted = [this](std::string_view notice) {
    safe_call_after(
        [this, text = std::string(notice)] { announce_to_screen_reader(text, true); });
  };
  hooks.tls_downgrade_refused = [this](std::string_view notice) {
    safe_call_after([this, text = std::string(notice)] { announce_to_screen_reader(text, true); });
  };
  hooks.tls_verified = [this](const std::string& host) {
    safe_call_after([this, host] { remember_verified_tls(host); });
  };
  // The player may switch auto login or change its line while connected; each connect sends
  // what holds then.
  hooks.auto_login_command = [this] {
    std::lock_guard lock(login_mutex_);
    return login_enabled_ ? login_line_ : std::string();
  };
  // A session of MCP belongs to one connection.
  hooks.connection_opened = [this] {
    if (mcp_) mcp_->connection_closed();
  };
  hooks.mark_intentional_disconnect = [this] {
    if (netwatch_) netwatch_->mark_intentional_disconnect();
  };
  hooks.suspend_reconnect = [this](double seconds) {
    if (netwatch_) netwatch_->suspend_reconnect(std::chrono::duration<double>(seconds));
  };
  hooks.has_internet = [this](double seconds) {
    return has_internet(std::chrono::duration<double>(seconds), &_closing);
  };
  hooks.offline_prompt = [this](std::string_view title, std::string_view message) {
    wxMessageDialog dialog(frame, wxString::FromUTF8(std::string(message)),
                           wxString::FromUTF8(std::string(title)), wxOK | wxCANCEL | wxICON_ERROR);
    dialog.SetOKCancelLabels("Try Again", "Cancel");
    return dialog.ShowModal() == wxID_OK;
  };
  hooks.announce = [this](const std::string& text) {
    safe_call_after([this, text] { announce_to_screen_reader(text, true); });
  };
  // With automatic reconnection on, the watcher tells of a loss and repairs it; off, the player
  // must still learn that typing now reaches nobody.
  hooks.connection_lost = [this] {
    safe_call_after([this] { show_connection_change(); });
    if (get_client_value("auto_reconnect", false)) return;
    safe_call_after([this] { announce_to_screen_reader(std::string(CONNECTION_LOST), true); });
  };
  hooks.connect_failed = [this](bool ever_connected) {
    if (ever_connected || start_failure_announced_.exchange(true)) return;
    safe_call_after([this] {
      announce_to_screen_reader(std::string(CONNECTION_FAILED), true);
      // A first connection that failed is retried as a lost one is.
      if (netwatch_ && get_client_value("auto_reconnect", false)) netwatch_->mark_connected();
    });
  };
  auto network = std::make_shared<ClientNetwork>(
      settings, [this](std::string text) { update_output(text); }, std::move(hooks));
  {
    // Closing looks for the connection under this lock after raising the flag, so a connection
    // made while the window closes is either seen and closed there or closed here.
    std::lock_guard lock(network_mutex_);
    if (_closing) network->close();
    network_ = network;
  }
}

void ClientApp::connection_worker() {
  while (!has_internet(DEFAULT_INTERNET_TIMEOUT, &_closing)) {
    if (_closing) return;
    const bool again = ask_on_interface_thread([this] {
      wxMessageDialog dialog(frame,
                             "No internet connection detected.\n\nPress Try Again to retry, or "
                             "Cancel to exit.",
                             "Connection Error", wxOK | wxCANCEL | wxICON_ERROR);
      dialog.SetOKCancelLabels("Try Again", "Cancel");
      return dialog.ShowModal() == wxID_OK;
    });
    if (_closing) return;
    if (!again) {
      CallAfter([this] { _exit_app_cleanly(); });
      return;
    }
  }
  if (_closing) return;
  make_network();
  if (_closing) return;
  // Speech-dispatcher takes a moment to start; better here than on the first server line.
  speech_->prepare_backend();
  if (auto network = current_network()) network->connect();
}

void ClientApp::play_sound(const std::string& sound) {
  if (player_) player_->queue_sound(sound);
}

void ClientApp::start_sound_preload() {
  if (!_closing && player_) player_->start_sound_preload();
}

void ClientApp::sound_offset() {
  WxOffsetEditorDialogs dialogs(frame, [this](const std::string& text) {
    announce_to_screen_reader(text, false);
  });
  try {
    ::quorinth::sound_offset(app_dir(), dialogs);
  } catch (const std::exception& e) {
    log_client_error(std::string("Sound offset manager failed: ") + e.what(), "sound_offset");
  }
}

void ClientApp::verify_session_folder() { ::quorinth::verify_session_folder(); }

void ClientApp::build_ui() {
  if (_closing) return;
  if (placeholder_ != nullptr) {
    placeholder_->Destroy();
    placeholder_ = nullptr;
  }
  window_ = std::make_unique<MainWindow>(
      frame, state, [this](const std::vector<std::string>& keys) { save_settings(keys); });
  window_->build();
  output_box = window_->output_box();
  input_box = window_->input_box();
  output_view_ = std::make_unique<WxOutputView>(output_box);
  input_view_ = std::make_unique<WxInputView>(input_box);
  CommandEntry::Actions actions;
  actions.send_data = [this](const std::string& line) {
    send_line(line);
    if (speech_) speech_->player_sent_line();
  };
  actions.send_out_of_band = [this](const std::string& line) { send_out_of_band(line); };
  actions.take_hidden_input = [this] {
    auto network = current_network();
    return network != nullptr && network->take_hidden_input();
  };
  actions.log_command = [this](const std::string& line) {
    if (auto network = current_network()) {
      if (Logger* logger = network->log_object()) logger->log(line + "\n");
    }
  };
  actions.show_in_output = [this](const std::string& text) { output_._update_output_box(text); };
  actions.announce = [this](std::string_view text, int update) {
    speech_->announce_to_screen_reader(text, update);
  };
  actions.measure_cpu = [this](CommandEntry::Actions::CpuAnswer answer) {
    if (!commands_) return answer("N/A", "N/A");
    commands_->measure_cpu(
        [answer = std::move(answer)](const CpuInfo& info) { answer(info.load, info.clock_speed); });
  };
  actions.show_credits = [this] {
    if (commands_) handle_contributors(*commands_);
  };
  actions.view_docs = [](std::string_view display_name, std::string_view file_name) {
    return ::quorinth::view_docs(display_name, file_name, [](const std::vector<std::string>& argv) {
      launch_detached(argv);
    });
  };
  actions.select_buffer = [this](const std::string& words) {
    return buffers_.search_for_buffer(words);
  };
  actions.search_buffers = [this](const std::string& words) {
    return buffers_.search_buffers(words);
  };
  actions.search_current_buffer = [this](const std::string& words) {
    return buffers_.search_current_buffer(words);
  };
  actions.buffer_help = [] { return Buffering::buffer_help(); };
  // After the command that asked has finished with the input pane.
  actions.open_offset_manager = [this] { safe_call_after([this] { sound_offset(); }); };
  add_script_actions(actions);
  entry_ = std::make_unique<CommandEntry>(CommandEntry::Config{get_platform_kind()}, state,
                                          *input_view_, ui_thread_, steady_clock_source(), _closing,
                                          std::move(actions));

  frame->Layout();
  safe_call_after([this] { frame->Maximize(true); });
  call_later(1, [this] {
    if (input_box != nullptr) input_box->SetFocus();
  });
  call_later(1, [this] { finish_after_load(); });
  safe_call_after([this] { _update_sidebar_status(); });
  call_later(50, [this] {
    if (window_) window_->apply_initial_sashes();
  });
}

namespace {

// Whatever holds the process after its window is gone (a thread that will not end, a library
// waiting on a device), the player has closed it: it ends within this time.
constexpr auto EXIT_GRACE = std::chrono::milliseconds(1500);

void exit_after_grace(const std::function<bool()>& still_wanted) {
  std::thread([still_wanted] {
    std::this_thread::sleep_for(EXIT_GRACE);
    if (!still_wanted()) return;
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
  }).detach();
}

}  // namespace

void ClientApp::finish_after_load() {
  if (_closing) return;
  profiler::configure(QUORINTH_DEV_BUILD != 0, app_dir() / "profiling.txt", 5.0);
  // A request from the system ends the client as a close does, without asking; an interface
  // thread that does not get to it in time (a modal dialog of its own) is left behind.
  platform::watch_termination_requests([this] {
    CallAfter([this] {
      if (_closing) return;
      _closing = true;
      on_close();
    });
    exit_after_grace([started = &close_started_] { return !started->load(); });
  });

  output_.set_scrollback_lines(output_scrollback_lines());
  output_.attach_view(output_view_.get());
  net_timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { net_queue_._drain_network_messages(); });
  net_queue_.set_drain_timer([this](bool running) {
    if (running) {
      net_timer_.Start(NetworkMessageQueue::NETWORK_MESSAGE_INTERVAL_MS);
    } else {
      net_timer_.Stop();
    }
  });

  state.client_updating = false;
  apply_loaded_settings(state);
  save_settings();
  _apply_voiceover_settings();

  parser_ = std::make_unique<client_parser>(
      client_parser::Hooks{[this](const std::string& line) { send_out_of_band(line); },
                           [this] {
                             auto network = current_network();
                             return network ? network->host() : std::string();
                           },
                           [this](const std::filesystem::path& file) {
                             if (player_) player_->play_sound(path_to_utf8(file));
                           },
                           [this](const std::filesystem::path& file, double volume) {
                             if (player_) player_->play_sound(path_to_utf8(file), volume);
                           }});
  make_updater();
  DispatchHooks dispatch;
  dispatch.start_client_update = [this](std::string_view version) {
    if (updater_) updater_->start_client_update(version);
  };
  dispatch.auto_update_enabled = [this] { return get_client_value("auto_update", false); };
  dispatch.enable_buffers = [this] { state.buffers_allowed = true; };
  dispatch.parse_buffer = [this](std::string_view line) { buffers_.parse_buffer(line); };
  make_edit_manager();
  dispatch.local_edit_enabled = [this] { return client_flag(state, "local_edit"); };
  dispatch.edit_line = [this](std::string_view line) {
    return edit_manager_->handle_incoming_line(line);
  };
  dispatch.edit_text_line = [this](std::string_view line) {
    return edit_manager_->handle_text_line(line);
  };
  make_mcp();
  dispatch.mcp_line = [this](std::string_view line) { return mcp_->take_line(line); };
  dispatch.mcp_active = [this] { return mcp_->active(); };
  dispatch.process_client_command = [this](std::string_view text) {
    parser_->process_client_command(text);
  };
  dispatch.clear_redirect_handoff = [this] {
    if (auto network = current_network()) network->_clear_redirect_handoff();
  };
  dispatch.arm_pending_disconnect = [this] {
    if (auto network = current_network()) network->_arm_pending_disconnect();
  };
  dispatch.suspend_reconnect_for_redirect = [this] {
    if (auto network = current_network()) network->_suspend_reconnect_for_redirect();
  };
  dispatch.mark_connected = [this] {
    if (netwatch_) netwatch_->mark_connected();
  };
  dispatch.is_closing = [this] { return _closing.load(); };
  dispatch.update_output = [this](std::string text) { update_output(text); };
  dispatch.on_interface_thread = [] { return wxThread::IsMain(); };
  dispatch.safe_call_after = [this](std::function<void()> work) {
    return safe_call_after(std::move(work));
  };
  dispatch.log_lines = [this](std::vector<std::string> lines) {
    if (auto network = current_network()) {
      if (Logger* logger = network->log_object()) {
        // One entry for the batch: a flood's lines would otherwise each wake the writer, and
        // the writer would ask the settings file about timestamps once per line.
        logger->log(std::move(lines));
      }
    }
  };
  make_scripts(dispatch);
  dispatcher_ = std::make_unique<MessageDispatcher>(std::move(dispatch));

  NetworkWatcher::Hooks watch;
  watch.has_network = [this] { return current_network() != nullptr; };
  watch.is_connected = [this] { return is_connected(); };
  watch.connect = [this] {
    if (auto network = current_network()) network->connect();
  };
  watch.connections_made = [this]() -> unsigned long long {
    auto network = current_network();
    return network ? network->connections_made() : 0;
  };
  watch.is_closing = [this] { return _closing.load(); };
  watch.safe_call_after = [this](std::function<void()> work) {
    return safe_call_after(std::move(work));
  };
  watch.announce = [this](const std::string& text) { announce_to_screen_reader(text, true); };
  netwatch_ = std::make_unique<NetworkWatcher>(std::move(watch));
  netwatch_->start();

  start_connection();

  if (client_flag(state, "sound_status")) {
    try {
      call_later(1500, [this] { start_sound_preload(); });
    } catch (const std::exception& e) {
      log_client_error(std::string("Unable to start sound preload: ") + e.what(),
                       "finish_after_load");
    }
  }

  if (window_) window_->create_status_bar(MainWindow::STATUS_FIELDS);
  state.start_time = wall_clock_seconds();
  status_timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { update_status_bar(); });
  status_timer_.Start(1000);
  update_status_bar();
  // The clocks stand still while the window is minimised; they are right again as it returns.
  frame->Bind(wxEVT_ICONIZE, [this](wxIconizeEvent& event) {
    event.Skip();
    if (!event.IsIconized()) update_status_bar();
  });
  frame->Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
    event.Skip();
    if (event.IsShown()) update_status_bar();
  });

  // The file, not the fields, holds what the font dialog last saved.
  state.settings["font_info"] = load_settings("font_info");
  state.settings["ground_info"] = load_settings("ground_info");
  apply_player_font();
  report_screen_size();

  bind_pane_handlers();
  frame->Bind(wxEVT_CLOSE_WINDOW, &ClientApp::on_close_event, this);
  if (entry_) entry_->history().return_to_live_position();
  if (pane_keys_) pane_keys_->keeper().reset();
  state.dnd_mode = false;

  setup_accelerators();
  safe_call_after([this] { build_menus(); });
  safe_call_after([this] { refresh_menu_checks(); });
}

void ClientApp::bind_pane_handlers() {
  input_box->Bind(wxEVT_CHAR_HOOK, &ClientApp::on_input_char_hook, this);
  input_box->Bind(wxEVT_KEY_DOWN, &ClientApp::on_input_key_down, this);
  // Before the pane and the frame's accelerators see the key.
  input_box->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    if (!handle_buffer_key(event)) event.Skip();
  });
  if (!entry_) return;
  FocusKeeper::Hooks hooks;
  hooks.speak = [this](std::string_view text) {
    announce_to_screen_reader(std::string(text), false);
  };
  hooks.interrupt_speech = [this] { interrupt_speech(); };
  hooks.ignore_plain_history_arrows = [this] { entry_->ignore_plain_history_arrows(); };
  hooks.apply_pending_output_autoscroll = [this] {
    if (output_.output_autoscroll_pending() && !scrolling_blocked()) {
      output_._apply_pending_output_autoscroll();
    }
  };
  pane_keys_ = std::make_unique<PaneKeys>(get_platform_kind(), frame, input_box, output_box, state,
                                          *input_view_, *entry_, ui_thread_, std::move(hooks));
  pane_keys_->set_buffer_keys([this](const wxKeyEvent& event) { return handle_buffer_key(event); });
  pane_keys_->bind();
  commands_ = std::make_unique<AppCommands>(*this, *pane_keys_);
}

void ClientApp::setup_accelerators() {
  if (commands_) commands_->setup_accelerators();
}

void ClientApp::build_menus() {
  if (commands_) commands_->build_menus();
  // The bar's titles are known now: at a large size they may not all fit across at it.
  if (window_) {
    const int size = interface_point_size(state.settings.value("font_info", nlohmann::json()));
    platform::apply_interface_look(size, window_->menu_bar_point_size(size));
  }
}

void ClientApp::refresh_menu_checks() {
  if (commands_) commands_->refresh_menu_checks();
}

void ClientApp::request_close() {
  if (frame != nullptr) frame->Close();
}

void ClientApp::on_input_char_hook(wxKeyEvent& event) {
  const int code = event.GetKeyCode();
  if (code != WXK_RETURN && code != WXK_NUMPAD_ENTER) {
    event.Skip();
    return;
  }
  if (event.ShiftDown()) {
    input_box->WriteText("\n");
    return;
  }
  // VoiceOver keeps talking over a new command unless told to stop.
  if (get_platform_kind().find("mac") != std::string::npos) interrupt_speech();
  if (entry_) entry_->on_input_enter();
}

bool ClientApp::handle_buffer_key(const wxKeyEvent& event) {
  BufferKeyPress key{event.ShiftDown(), event.RawControlDown(), event.AltDown()};
  static constexpr std::pair<int, BufferKeyCode> kKeys[] = {
      {WXK_UP, BufferKeyCode::up},          {WXK_NUMPAD_UP, BufferKeyCode::up},
      {WXK_DOWN, BufferKeyCode::down},      {WXK_NUMPAD_DOWN, BufferKeyCode::down},
      {WXK_LEFT, BufferKeyCode::left},      {WXK_NUMPAD_LEFT, BufferKeyCode::left},
      {WXK_RIGHT, BufferKeyCode::right},    {WXK_NUMPAD_RIGHT, BufferKeyCode::right},
      {WXK_HOME, BufferKeyCode::home},      {WXK_NUMPAD_HOME, BufferKeyCode::home},
      {WXK_END, BufferKeyCode::end},        {WXK_NUMPAD_END, BufferKeyCode::end},
      {WXK_BACK, BufferKeyCode::backspace}, {',', BufferKeyCode::comma},
      {'.', BufferKeyCode::period},
  };
  const int code = event.GetKeyCode();
  for (const auto& [wx_code, buffer_code] : kKeys) {
    if (code == wx_code) key.code = buffer_code;
  }
  if ((code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z')) {
    key.code = BufferKeyCode::letter;
    key.letter = static_cast<char>(code);
  }
  if (key.code == BufferKeyCode::other) return false;
  BufferKeyHooks hooks;
  hooks.buffers_allowed = [this] { return state.buffers_allowed; };
  hooks.speak = [this](const std::string& answer) { announce_to_screen_reader(answer, 0); };
  hooks.stop_speech = [this] {
    if (!speech_) return;
    if (auto reader = speech_->screen_reader()) quietly([&] { reader->stop(); });
  };
  return handle_buffer_commands(get_platform_kind(), key, buffers_, hooks);
}

void ClientApp::on_input_key_down(wxKeyEvent& event) {
  const auto key = history_key(event.GetKeyCode());
  if (!key || !entry_) {
    event.Skip();
    return;
  }
  const KeyModifiers modifiers{event.AltDown(), event.RawControlDown(), event.ShiftDown()};
  if (!entry_->on_input_key_down(*key, modifiers)) event.Skip();
}

void ClientApp::start_connection() {
  connection_start_ = std::thread([this] {
    name_this_thread("ConnectionStart");
    run_thread_body("ConnectionStart", [this] { connection_worker(); });
  });
}

void ClientApp::join_connection_start() {
  // Closing has raised every flag the worker waits on: the probe, the offline question and the
  // connect attempt each give up within a fraction of a second.
  if (connection_start_.joinable() && connection_start_.get_id() != std::this_thread::get_id()) {
    connection_start_.join();
  }
}

bool ClientApp::is_connected() const {
  auto network = current_network();
  return network && network->connected();
}

void ClientApp::update_status_bar() {
  if (!window_) return;
  // A minimised or hidden window shows nothing, and no screen reader reads it there; drawing its
  // texts every second would only cost time.
  if (frame != nullptr && (frame->IsIconized() || !frame->IsShown())) return;
  const bool connected = is_connected();
  shown_connected_ = connected;
  window_->update_status_bar(state.start_time, connected);
  window_->update_sidebar_status(connected);
}

void ClientApp::show_connection_change() {
  if (!window_ || frame == nullptr || frame->IsIconized()) return;
  if (shown_connected_ != is_connected()) update_status_bar();
}

void ClientApp::reconnect_setting_changed() {
  if (netwatch_) netwatch_->settings_changed();
}

void ClientApp::_update_sidebar_status() {
  if (window_) window_->update_sidebar_status(is_connected());
}

bool ClientApp::_can_post_ui() const {
  if (_closing.load()) return false;
  return frame != nullptr && frame_alive_.load() && !frame->IsBeingDeleted();
}

bool ClientApp::safe_call_after(std::function<void()> work) {
  return dispatch_.safe_call_after(std::move(work));
}

bool ClientApp::scrolling_blocked() const {
  if (state.scroll_lock) return true;
  const auto no_focus = state.settings.find("no_focus");
  const bool wants_focus =
      no_focus != state.settings.end() && no_focus->is_boolean() && no_focus->get<bool>();
  return wants_focus && !is_focused();
}

int ClientApp::FilterEvent(wxEvent& event) {
  const auto type = event.GetEventType();
  if (type == wxEVT_KEY_DOWN) {
    // Any window of the client, the start-up menu and dialogs included: the screen reader
    // echoes those keys over the client's speech.
    if (speech_) speech_->player_typed();
    if (ctrl_stop_in_window_ && static_cast<wxKeyEvent&>(event).GetKeyCode() == WXK_CONTROL &&
        ctrl_stop_.press()) {
      interrupt_speech();
    }
  } else if (type == wxEVT_ACTIVATE_APP) {
    on_app_activate(static_cast<wxActivateEvent&>(event).GetActive());
  } else if (type == wxEVT_ACTIVATE) {
    auto& activation = static_cast<wxActivateEvent&>(event);
    auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
    if (window != nullptr && window->IsTopLevel()) {
      _any_window_active = activation.GetActive() || any_top_level_window_active(window);
      _follow_output_if_back();
    }
  }
  return Event_Skip;
}

void ClientApp::on_app_activate(bool active) {
  if (!active) {
    if (_closing) return;
    _app_active = false;
    if (entry_) entry_->history()._commit_current_history_edit();
    _any_window_active = false;
    return;
  }
  _app_active = true;
  if (entry_) entry_->ignore_plain_history_arrows();
  _follow_output_if_back();
  safe_call_after([this] { _sync_focus_state(); });
}

// The application and its frame report activation in either order; whichever comes last
// completes the return, and the output then follows what arrived while the player was away.
void ClientApp::_follow_output_if_back() {
  if (is_focused() && output_.output_autoscroll_pending()) {
    output_._apply_pending_output_autoscroll();
    if (pane_keys_) pane_keys_->keeper().on_output_followed();
  }
}

bool ClientApp::any_top_level_window_active(const wxWindow* except) const {
  for (wxWindow* w : wxTopLevelWindows) {
    if (w != except && static_cast<wxTopLevelWindow*>(w)->IsActive()) return true;
  }
  return false;
}

void ClientApp::_sync_focus_state() {
  _app_active = IsActive();
  _any_window_active = any_top_level_window_active(nullptr);
  _follow_output_if_back();
}

void ClientApp::on_close_event(wxCloseEvent& event) {
  if (_closing) {
    event.Skip();
    return;
  }
  if (!is_connected()) {
    _closing = true;
    on_close();
    return;
  }
  wxMessageDialog ask(frame, "Are you sure you would like to disconnect from Quorinth?",
                      "Disconnect", wxYES_NO | wxICON_QUESTION);
  if (ask.ShowModal() != wxID_YES) {
    event.Veto();
    return;
  }
  _closing = true;
  on_close();
}

void ClientApp::on_close() {
  _closing = true;
  close_started_ = true;
  // Each step stands alone: a failure in one must not keep the window open.
  auto step = [](const std::function<void()>& work) {
    try {
      work();
    } catch (...) {
    }
  };
  step([this] { speech_->shutdown(); });
  // An update under way winds down while the rest closes, so the process can end soon after.
  step([this] {
    if (updater_) updater_->request_stop();
  });
  step([this] {
    status_timer_.Stop();
    net_timer_.Stop();
  });
  step([this] {
    if (netwatch_) {
      netwatch_->mark_intentional_disconnect();
      netwatch_->stop();
    }
  });
  step([this] {
    if (scripts_) scripts_->save_vars();
  });
  step([this] {
    network_closed_ = true;
    if (auto network = current_network()) network->close();
  });
  // Edits still watched after their opener returned end here, taking their working folders.
  step([this] {
    if (edit_manager_) edit_manager_->stop_all();
  });
  step([this] { stop_global_mac_ctrl_stop_monitor(); });
  step([this] {
    if (frame != nullptr) {
      frame_alive_ = false;
      frame->Destroy();
    }
  });
  step([] { exit_after_grace([] { return true; }); });
}

void ClientApp::_exit_app_cleanly() {
  _closing = true;
  try {
    if (frame != nullptr) frame->Destroy();
    ExitMainLoop();
  } catch (...) {
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

void ClientApp::save_settings() { ::quorinth::save_settings(state); }

void ClientApp::save_settings(const std::vector<std::string>& keys) {
  ::quorinth::save_settings(state, keys);
}

int ClientApp::OnExit() {
  _closing = true;
  if (updater_) updater_->request_stop();
  // Only when the window went down without on_close: a second close would wait for the logger
  // again.
  if (!network_closed_) {
    if (auto network = current_network()) quietly([&] { network->close(); });
  }
  join_connection_start();
  status_timer_.Stop();
  return wxApp::OnExit();
}

bool ClientApp::OnExceptionInMainLoop() {
  try {
    throw;
  } catch (...) {
    report_main_thread_exception(std::current_exception());
  }
  return true;  // the event loop carries on with the next event
}

void ClientApp::OnUnhandledException() {
  try {
    throw;
  } catch (...) {
    report_main_thread_exception(std::current_exception());
  }
}

}  // namespace quorinth::ui
