#pragma once
// The player's commands in the running client: the application side of the toggle and
// information commands (CommandHost, with the output pane behind OutputPaneAccess), the menu
// bar with its one accelerator table, the frame-wide keys, and in-window search. Owned by the
// application object, which forwards its menu and accelerator operations here.
//
// Threads: interface thread only, except where a member says otherwise.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/commands/command_host.h"
#include "core/commands/system_info.h"
#include "core/input/accelerators.h"
#include "core/input/menu_bar.h"
#include "core/input/window_search.h"
#include "core/logs/log_search.h"
#include "ui/menu_bar_view.h"
#include "ui/search_dialog.h"

namespace quorinth::ui {

class ClientApp;
class PaneKeys;

class AppCommands final : public CommandHost, public OutputPaneAccess {
 public:
  // Made once the panes, command entry and pane handlers exist.
  AppCommands(ClientApp& app, PaneKeys& pane_keys);

  // CommandHost
  ClientState& state() override;
  void announce_to_screen_reader(const std::string& text, int update_output) override;
  void save_session(std::string_view key) override;
  void restart_mixer() override;
  // Deferred until the current event is done: the command that asks may be running from an
  // item of the bar being replaced.
  void rebuild_menus() override;
  void send_data(const std::string& line) override;
  void send_out_of_band(const std::string& line) override;

  // OutputPaneAccess
  long number_of_lines() override;
  std::optional<std::string> text() override;
  std::optional<std::string> range_text() override;
  void clear() override;

  void setup_accelerators();
  void build_menus();
  void refresh_menu_checks();

  // The frame-wide keys that belong to no menu item.
  void reload_last_command();
  void handle_copy_action();
  void rename_session();
  void find_dialog();

  // The session logs: today's file, a chosen day's file, and a search of all of them.
  void open_current_log_day();
  void open_log_by_date();
  void search_logs();
  // The oldest `removed` positions of the output pane are gone.
  void output_trimmed(long removed) { search_.output_trimmed(removed); }
  void goto_match(int direction);

  // "cpuinfo": the load over one second and the clock speed, read on a thread of their own;
  // `answer` runs on the interface thread while the client lives.
  void measure_cpu(std::function<void(const CpuInfo&)> answer);

 private:
  std::function<void()> menu_action(MenuCommand command);
  std::function<void()> extra_action(const ExtraAccelEntry& entry);
  void open_document(std::string_view display_name, std::string_view file_name);

  ClientApp& app_;
  PaneKeys& pane_keys_;
  std::unique_ptr<SystemInfo> system_info_;

  void open_log_file(const std::filesystem::path& path, const std::string& missing_message);
  // A log search's results with the text and page made from them.
  struct FoundLogs {
    LogSearchResults results;
    std::string text;
    std::string html;
  };
  void handle_search_results(FoundLogs found);
  std::optional<double> resident_mib();
  WxMenuView menu_view_;
  MenuBarController menu_bar_;
  WxSearchView search_view_;
  WindowSearch search_;
};

}  // namespace quorinth::ui
