#pragma once
// The application object: start-up in its fixed order, the one hand-off of work to the
// interface thread, focus tracking, and the two ways of going down. It owns the shared state
// and small components; the behaviour lives in them.

#include <wx/app.h>
#include <wx/timer.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/app/app_paths.h"
#include "core/app/client_state.h"
#include "core/app/interface_thread.h"
#include "core/app/ui_dispatch.h"
#include "core/buffers/buffer_store.h"
#include "core/edit/simple_edit.h"
#include "core/input/command_entry.h"
#include "core/mcp/mcp_client.h"
#include "core/net/client_command_parser.h"
#include "core/net/client_network.h"
#include "core/net/line_dispatch.h"
#include "core/output/network_message_queue.h"
#include "core/output/output_pipeline.h"
#include "core/reconnect/network_watcher.h"
#include "core/sound/audio_mixer.h"
#include "core/sound/sound_player.h"
#include "core/speech/control_key_monitor.h"
#include "core/speech/control_key_stop.h"
#include "core/speech/speech_router.h"
#include "core/storage/credential_store.h"
#include "core/update/client_updater.h"
#include "core/update/update_announcer.h"

class wxCloseEvent;
class wxKeyEvent;
class wxFrame;
class wxPanel;
class wxTextCtrl;

namespace quorinth::ui {

class AppCommands;
class MainWindow;
class PaneKeys;
class PlayerScripts;
class WxInputView;
class WxOutputView;

class ClientApp : public wxApp {
 public:
  ClientApp();
  ~ClientApp() override;

  bool OnInit() override;
  int OnExit() override;
  bool OnExceptionInMainLoop() override;
  void OnUnhandledException() override;
  int FilterEvent(wxEvent& event) override;

  // Hands `work` to the interface thread; callable from any thread. Answers false when nothing
  // was scheduled (closing, or the frame is gone). The work checks again when it runs.
  bool safe_call_after(std::function<void()> work);
  // For a thread that may outlive the application: hands work to the interface thread while
  // the application lives, and answers false once it is gone.
  std::function<bool(std::function<void()>)> background_poster();
  bool _can_post_ui() const;

  bool is_focused() const { return _app_active && _any_window_active; }
  bool scrolling_blocked() const;

  // The one entry point for everything the client says. With `update_output` the text also
  // joins the output pane in order with server text. Interface thread.
  void announce_to_screen_reader(const std::string& text, bool update_output);
  // Any thread: the macOS Control-key monitor calls it from its own.
  void interrupt_speech();
  // macOS: hands `voiceover_data` to the speech back end. Interface thread.
  void _apply_voiceover_settings();
  // macOS: pressing Control anywhere stops speech; nothing elsewhere. Interface thread.
  void start_global_mac_ctrl_stop_monitor();
  void stop_global_mac_ctrl_stop_monitor();
  // Plays a file from the sounds folder, decoded and started off the interface thread.
  void play_sound(const std::string& sound);
  // The sound offset manager; returns when the player leaves it. Interface thread.
  void sound_offset();
  AudioMixer& audio_mixer() { return *mixer_; }

  void verify_session_folder();
  // The start-up choice of the session (restart marker, else the sessions menu); leaving the
  // menu ends the process with status 0.
  void sessions_menu();
  void load_session();
  void save_session();
  void save_session(const std::vector<std::string>& keys);
  // The rename command; true when the name changed, so the caller retitles the window.
  bool set_session_name();
  // "Manage server details".
  void handle_connection_info();
  void start_connection();
  bool is_connected() const;

  // The exit command: asks the frame to close, which the close handler may veto.
  void request_close();

  // The frame-wide keys, registered once at the end of start-up; the menu bar with its one
  // accelerator table; its check marks from the state values. Interface thread.
  void setup_accelerators();
  void build_menus();
  void refresh_menu_checks();

  void on_close_event(wxCloseEvent& event);
  void on_close();
  [[noreturn]] void _exit_app_cleanly();

  void save_settings();
  void save_settings(const std::vector<std::string>& keys);
  // The font and colour dialog ("Font settings", Alt+F). Interface thread.
  void update_font();
  // The player's font and colours on both panes, and the player's size on the sidebar, the
  // status bar, menus and message boxes. Interface thread.
  void apply_player_font();

  // One text block of dispatched server lines, shown and then spoken. Interface thread.
  void update_output(std::string_view text);
  NetworkMessageQueue& network_queue() { return net_queue_; }
  OutputPipeline& output() { return output_; }
  SpeechRouter& speech() { return *speech_; }
  CommandEntry* command_entry() { return entry_.get(); }
  // The player's scripts, once the session's output exists; nothing before.
  PlayerScripts* scripts() { return scripts_.get(); }
  InterfaceThread& interface_thread() { return ui_thread_; }
  WxOutputView* output_view() { return output_view_.get(); }
  WxInputView* input_view() { return input_view_.get(); }
  // A line to the server with CR LF; while disconnected it starts a reconnect instead.
  void send_data(const std::string& line) { send_line(line); }
  // One of the client's own out-of-band lines, sent as it is.
  void send_out_of_band(const std::string& line);
  // The "auto_reconnect" setting was toggled; the network watcher takes it up at once.
  void reconnect_setting_changed();

  ClientState state;
  // Where the session log-in line lives; never null.
  std::unique_ptr<CredentialStore> credentials;
  wxFrame* frame = nullptr;
  wxTextCtrl* output_box = nullptr;
  wxTextCtrl* input_box = nullptr;
  std::atomic<bool> _closing{false};
  // The failure of the first connection is told once per run.
  std::atomic<bool> start_failure_announced_{false};

 private:
  void build_ui();
  void finish_after_load();
  void update_status_bar();
  void _update_sidebar_status();
  // Shows a connection made or lost at once, where the clock would show it within a second.
  void show_connection_change();
  std::optional<bool> shown_connected_;
  void _sync_focus_state();
  void _follow_output_if_back();
  void on_app_activate(bool active);
  bool any_top_level_window_active(const wxWindow* except) const;

  void bind_pane_handlers();
  void on_input_char_hook(wxKeyEvent& event);
  void on_input_key_down(wxKeyEvent& event);
  // The buffer keys, seen by both panes before anything else; true when one was taken.
  bool handle_buffer_key(const wxKeyEvent& event);
  void send_line(const std::string& line);
  void connection_worker();
  void join_connection_start();
  bool ask_on_interface_thread(std::function<bool()> question);
  std::shared_ptr<ClientNetwork> current_network() const;
  void make_network();

  // Before everything that plays through them, so they are destroyed last.
  std::unique_ptr<AudioMixer> mixer_;
  std::unique_ptr<SoundPlayer> player_;
  void start_sound_preload();

  UiDispatch dispatch_;
  DispatchedInterfaceThread ui_thread_;
  NetworkMessageQueue net_queue_;
  OutputPipeline output_;
  std::unique_ptr<SpeechRouter> speech_;
  std::unique_ptr<WxOutputView> output_view_;
  std::unique_ptr<WxInputView> input_view_;
  std::unique_ptr<CommandEntry> entry_;
  Buffering buffers_;
  // Background threads (local edits, log searches) reach the application through this, and
  // only while it lives.
  struct AppLink {
    std::shared_mutex mutex;
    ClientApp* app = nullptr;
  };
  std::shared_ptr<AppLink> app_link_;
  std::unique_ptr<SimpleEditManager> edit_manager_;
  void make_edit_manager();
  std::unique_ptr<PaneKeys> pane_keys_;
  std::unique_ptr<AppCommands> commands_;
  wxTimer net_timer_;

  // The session as the connection's threads read it: where each attempt goes and what it sends
  // after connecting. The interface thread edits the session itself and refreshes this copy.
  mutable std::mutex login_mutex_;
  bool login_enabled_ = false;
  std::string login_line_;
  ClientNetwork::Address address_;
  std::string session_id_;
  void refresh_login_snapshot();
  // Interface thread: the connection reached `host` over verified TLS; the session keeps it.
  void remember_verified_tls(const std::string& host);
  // Interface thread: the connection of the portion being dispatched; empty between portions.
  LineSource dispatch_source_;
  // Joined at exit: the worker uses this object until it ends.
  std::thread connection_start_;
  bool network_closed_ = false;
  std::atomic<bool> close_started_{false};

  mutable std::mutex network_mutex_;
  std::shared_ptr<ClientNetwork> network_;
  std::unique_ptr<client_parser> parser_;
  std::unique_ptr<MessageDispatcher> dispatcher_;
  // MCP on the current connection; shared with the edits whose saves go back through it.
  std::shared_ptr<mcp::McpClient> mcp_;
  void make_mcp();
  // The output pane's size in characters, for a server that asks for it.
  void report_screen_size();
  // The player's scripts and their hooks into dispatch and command entry (client_app_scripts.cpp).
  std::unique_ptr<PlayerScripts> scripts_;
  void add_script_actions(CommandEntry::Actions& actions);
  void make_scripts(DispatchHooks& dispatch);
  std::unique_ptr<NetworkWatcher> netwatch_;
  // The self-update with its paced announcements; made once the output can take them.
  std::unique_ptr<UpdateAnnouncer> update_announcer_;
  std::unique_ptr<ClientUpdater> updater_;
  void make_updater();
  [[noreturn]] void restart_after_update();
  std::unique_ptr<MainWindow> window_;
  wxPanel* placeholder_ = nullptr;
  std::atomic<bool> frame_alive_{false};
  wxTimer status_timer_;

  // The 0.15 s rule of every Control-key stop: in the window on Linux, system-wide on macOS.
  ControlKeyStop ctrl_stop_{steady_clock_source()};
  const bool ctrl_stop_in_window_ = control_key_stops_speech_in_window(get_platform_kind());
  // After what its thread calls, so it stops first.
  std::unique_ptr<MacControlKeyMonitor> mac_ctrl_monitor_;
  bool _app_active = true;
  bool _any_window_active = true;
};

}  // namespace quorinth::ui

wxDECLARE_APP(quorinth::ui::ClientApp);
