#pragma once
// The main window: output pane above input pane, a status sidebar on the right, two splitters
// whose positions are remembered across runs, and a status bar with the clock and the session
// length. Interface thread only.

#include <wx/string.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class wxFrame;
class wxPanel;
class wxSplitterEvent;
class wxSplitterWindow;
class wxStaticText;
class wxStatusBar;
class wxTextCtrl;
class wxWindow;

namespace quorinth {
struct ClientState;
}

namespace quorinth::ui {

class MainWindow {
 public:
  using SaveSettings = std::function<void(const std::vector<std::string>& keys)>;
  // The clock, the session length and the connection.
  static constexpr int STATUS_FIELDS = 3;

  MainWindow(wxFrame* frame, ClientState& state, SaveSettings save_settings);

  // Creates the window tree inside the frame.
  void build();

  void apply_initial_sashes();
  void on_main_sash_changed(wxSplitterEvent& event);
  void on_content_sash_changed(wxSplitterEvent& event);

  void update_sidebar_status(bool connected);

  // The player's point size on the sidebar and the status bar; the sidebar widens to its lines
  // (within a third of the window) and breaks each line after its label when even that is not
  // enough; either takes a smaller size only where its text would not fit at all. The focus
  // border grows with the size too.
  void apply_interface_font(int point_size);
  // The largest size up to `point_size` at which the menu bar's titles fit across the window.
  int menu_bar_point_size(int point_size) const;
  // The server's own status line under the others; hidden while `text` is empty.
  void show_server_status(const std::string& text);
  // Field 0 the clock, field 1 the session length since `start_time` (wall-clock seconds),
  // field 2 the connection as the sidebar shows it: Tab never reaches the sidebar, and the
  // screen reader's status bar command reads this bar.
  void update_status_bar(double start_time, bool connected);
  // The frame's status bar with `fields` fields, made on the first call.
  wxStatusBar* create_status_bar(int fields);
  wxStatusBar* ensure_statusbar_fields(int fields);

  wxTextCtrl* output_box() const { return output_box_; }
  wxTextCtrl* input_box() const { return input_box_; }
  wxSplitterWindow* main_splitter() const { return main_splitter_; }
  wxSplitterWindow* content_splitter() const { return content_splitter_; }

 private:
  wxWindow* add_banner(wxWindow* parent);
  // Sidebar texts in the form the current size allows: one line, or label and value apart.
  wxString sidebar_text(const wxString& text) const;
  void set_sidebar_text(wxStaticText* label, const wxString& text);
  // The pane whose panel this is shows the focus by a border in the highlight colour.
  void show_focus(wxWindow* panel, bool focused);
  void fit_sidebar_to_text();
  // At a size where the status bar's usual shares cut its texts short, shares by the texts.
  void share_status_bar_by_text();

  wxFrame* frame_;
  ClientState& state_;
  SaveSettings save_settings_;
  bool restoring_sashes_ = false;
  bool user_dragging_ = false;

  wxPanel* root_ = nullptr;
  wxSplitterWindow* main_splitter_ = nullptr;
  wxSplitterWindow* content_splitter_ = nullptr;
  wxPanel* content_host_ = nullptr;
  wxPanel* sidebar_ = nullptr;
  wxPanel* output_panel_ = nullptr;
  wxPanel* input_panel_ = nullptr;
  // What the sidebar's lines need across, and whether each is broken after its label.
  int sidebar_text_width_ = 0;
  bool sidebar_two_lines_ = false;
  wxTextCtrl* output_box_ = nullptr;
  wxTextCtrl* input_box_ = nullptr;
  wxStaticText* sidebar_conn_ = nullptr;
  wxStaticText* sidebar_port_ = nullptr;
  wxStaticText* sidebar_time_ = nullptr;
  wxStaticText* sidebar_server_ = nullptr;
  wxStatusBar* statusbar_ = nullptr;
};

// The application directory joined with `relative`.
std::filesystem::path resource_path(std::string_view relative);

}  // namespace quorinth::ui
