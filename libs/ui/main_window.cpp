#include "ui/main_window.h"

#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/app/app_paths.h"
#include "core/app/client_state.h"
#include "core/app/pane_geometry.h"
#include "core/app/session_clock.h"
#include "core/app/utf8_path.h"
#include "platform/accessibility.h"
#include "platform/label.h"
#include "platform/look.h"
#include "ui/player_font.h"

namespace quorinth::ui {
namespace {

constexpr int kLogoSize = 120;

long long setting_int(const ClientState& state, const char* key) {
  const auto it = state.settings.find(key);
  if (it == state.settings.end() || !it->is_number()) return -1;
  if (it->is_number_float()) {
    const double v = it->get<double>();
    // Only whole numbers count as a stored size.
    return std::floor(v) == v ? static_cast<long long>(v) : -1;
  }
  return it->get<long long>();
}

void double_buffer(wxWindow* window) {
  // Where the toolkit always double-buffers (GTK 3) this does nothing, which is fine.
  if (window != nullptr) window->SetDoubleBuffered(true);
}

// Containers that draw nothing of their own still get the toolkit's background, but skip the
// erase step, which builds a drawing context (fonts and colours looked up in the theme) for
// every window on the way to a changed pixel: a caret blink or the status clock's tick
// repainted half a dozen of them.
void plain_background(wxWindow* window) {
  if (window != nullptr) window->SetBackgroundStyle(wxBG_STYLE_SYSTEM);
}

wxRect sash_rect(const wxSplitterWindow& splitter) {
  const wxSize size = splitter.GetClientSize();
  const int position = splitter.GetSashPosition();
  const int thickness = splitter.GetSashSize();
  if (splitter.GetSplitMode() == wxSPLIT_VERTICAL) {
    return {position, 0, thickness, size.GetHeight()};
  }
  return {0, position, size.GetWidth(), thickness};
}

// A splitter's own paint draws the sash through the theme whatever part of it needs drawing;
// the panes cover everything else, so a repaint inside a pane leaves the sash alone.
void paint_sash_only_when_touched(wxSplitterWindow* splitter) {
  plain_background(splitter);
  splitter->Bind(wxEVT_PAINT, [splitter](wxPaintEvent& event) {
    if (splitter->IsSplit() &&
        splitter->GetUpdateRegion().Contains(sash_rect(*splitter)) == wxOutRegion) {
#ifndef __WXGTK__
      wxPaintDC validate(splitter);  // elsewhere an unvalidated window is painted again at once
#endif
      return;
    }
    event.Skip();
  });
}

long style_for_output() {
  long style = wxTE_MULTILINE | wxTE_NOHIDESEL | wxTE_BESTWRAP | wxTE_READONLY;
#ifndef __WXOSX__
  style |= wxTE_RICH2;
#endif
  return style;
}

}  // namespace

std::filesystem::path resource_path(std::string_view relative) {
  return app_dir() / path_from_utf8(relative);
}

MainWindow::MainWindow(wxFrame* frame, ClientState& state, SaveSettings save_settings)
    : frame_(frame), state_(state), save_settings_(std::move(save_settings)) {}

void MainWindow::build() {
  // The splitters report sash moves of their own while the window first finds its size; only
  // moves after the saved geometry is in place are the user's.
  restoring_sashes_ = true;
  root_ = new wxPanel(frame_);
  auto* root_sizer = new wxBoxSizer(wxVERTICAL);
  main_splitter_ = new wxSplitterWindow(root_, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                        wxSP_LIVE_UPDATE | wxSP_3D);
  root_sizer->Add(main_splitter_, 1, wxEXPAND);

  content_host_ = new wxPanel(main_splitter_);
  auto* content_sizer = new wxBoxSizer(wxVERTICAL);
  content_splitter_ = new wxSplitterWindow(content_host_, wxID_ANY, wxDefaultPosition,
                                           wxDefaultSize, wxSP_LIVE_UPDATE | wxSP_3D);
  content_sizer->Add(content_splitter_, 1, wxEXPAND);

  auto* output_panel = output_panel_ = new wxPanel(content_splitter_);
  auto* output_sizer = new wxBoxSizer(wxVERTICAL);
  output_box_ = new wxTextCtrl(output_panel, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                               style_for_output());
  output_sizer->Add(output_box_, 1, wxEXPAND | wxALL, 2);
  output_panel->SetSizer(output_sizer);

  auto* input_panel = input_panel_ = new wxPanel(content_splitter_);
  auto* input_sizer = new wxBoxSizer(wxVERTICAL);
  input_box_ =
      new wxTextCtrl(input_panel, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                     wxTE_PROCESS_ENTER | wxTE_MULTILINE | wxTE_RICH2 | wxTE_DONTWRAP | wxHSCROLL);
  input_sizer->Add(input_box_, 1, wxEXPAND | wxALL, 2);
  input_panel->SetSizer(input_sizer);
  content_host_->SetSizer(content_sizer);

  for (wxTextCtrl* pane : {output_box_, input_box_}) {
    pane->SetMargins(8, 8);
    platform::keep_scroll_bar_shown(pane);
    wxWindow* panel = pane->GetParent();
    pane->Bind(wxEVT_SET_FOCUS, [this, panel](wxFocusEvent& event) {
      show_focus(panel, true);
      event.Skip();
    });
    pane->Bind(wxEVT_KILL_FOCUS, [this, panel](wxFocusEvent& event) {
      show_focus(panel, false);
      event.Skip();
    });
  }

  sidebar_ = new wxPanel(main_splitter_);
  auto* sidebar_sizer = new wxBoxSizer(wxVERTICAL);
  if (wxWindow* logo = add_banner(sidebar_)) {
    sidebar_sizer->Add(logo, 0, wxALIGN_CENTER | wxTOP | wxLEFT | wxRIGHT, 10);
  }
  auto* status_box = new wxStaticBoxSizer(wxVERTICAL, sidebar_, "Status");
  // The sizer stretches these lines across the box, so a new text never needs a new size: a
  // label that sized itself to each text would need the frame laid out again, every second for
  // the clock, and that layout repaints the splitters and reaches the output pane.
  const auto status_line = [&status_box](const char* text) {
    auto* line = new wxStaticText(status_box->GetStaticBox(), wxID_ANY, text, wxDefaultPosition,
                                  wxDefaultSize, wxST_NO_AUTORESIZE);
    platform::keep_label_on_one_line(line);
    return line;
  };
  sidebar_conn_ = status_line("Connection: (unknown)");
  sidebar_port_ = status_line("Port: (unknown)");
  sidebar_time_ = status_line("Time: --:--:--");
  status_box->Add(sidebar_conn_, 0, wxEXPAND | wxALL, 6);
  status_box->Add(sidebar_port_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 6);
  status_box->Add(sidebar_time_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 6);
  sidebar_server_ = status_line("");
  status_box->Add(sidebar_server_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 6);
  sidebar_server_->Hide();
  platform::mark_as_group(status_box->GetStaticBox());
  sidebar_sizer->Add(status_box, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
  sidebar_sizer->AddStretchSpacer();
  sidebar_->SetSizer(sidebar_sizer);

  root_->SetSizer(root_sizer);

  content_splitter_->SplitHorizontally(output_panel, input_panel);
  content_splitter_->SetSashGravity(0.8);
  content_splitter_->SetMinimumPaneSize(80);
  main_splitter_->SplitVertically(content_host_, sidebar_);
  main_splitter_->SetSashGravity(1.0);
  main_splitter_->SetMinimumPaneSize(120);
  main_splitter_->SetSashPosition(-240);

  for (wxWindow* w : {static_cast<wxWindow*>(frame_), static_cast<wxWindow*>(root_),
                      static_cast<wxWindow*>(content_host_), static_cast<wxWindow*>(sidebar_)}) {
    double_buffer(w);
  }
  for (wxWindow* w : {static_cast<wxWindow*>(frame_), static_cast<wxWindow*>(root_),
                      static_cast<wxWindow*>(content_host_), static_cast<wxWindow*>(sidebar_),
                      static_cast<wxWindow*>(output_panel), static_cast<wxWindow*>(input_panel)}) {
    plain_background(w);
  }
  for (wxSplitterWindow* splitter : {main_splitter_, content_splitter_}) {
    paint_sash_only_when_touched(splitter);
  }

  // Screen readers meet only the two panes: every container between a pane and the frame is
  // silenced, the panes keep the toolkit's own text accessibility and carry their names.
  platform::silence_window(main_splitter_);
  platform::silence_window(content_splitter_);
  for (wxTextCtrl* pane : {output_box_, input_box_}) {
    for (wxWindow* w = pane->GetParent(); w != nullptr && !w->IsTopLevel(); w = w->GetParent()) {
      platform::silence_window(w);
    }
  }
  platform::name_text_pane(output_box_, "Output", "output");
  platform::name_text_pane(input_box_, "Input", "input");
  platform::carry_speech_notifications(output_box_);

  // A resize moves the sashes too (gravity) and reports it the same way; only a drag, which
  // reports "changing" first, is the user's choice worth remembering.
  for (wxSplitterWindow* splitter : {main_splitter_, content_splitter_}) {
    splitter->Bind(wxEVT_SPLITTER_SASH_POS_CHANGING, [this](wxSplitterEvent& event) {
      user_dragging_ = true;
      event.Skip();
    });
  }
  main_splitter_->Bind(wxEVT_SPLITTER_SASH_POS_CHANGED, &MainWindow::on_main_sash_changed, this);
  content_splitter_->Bind(wxEVT_SPLITTER_SASH_POS_CHANGED, &MainWindow::on_content_sash_changed,
                          this);

  auto* frame_sizer = new wxBoxSizer(wxVERTICAL);
  frame_sizer->Add(root_, 1, wxEXPAND);
  frame_->SetSizer(frame_sizer);
  frame_->Layout();
}

wxWindow* MainWindow::add_banner(wxWindow* parent) {
  std::filesystem::path file = resource_path("logo.jpg");
  std::error_code error;
  if (!std::filesystem::exists(file, error)) file = resource_path("_internal/logo.jpg");
  if (!std::filesystem::exists(file, error)) return nullptr;
  wxImage::AddHandler(new wxJPEGHandler);
  wxImage image;
  {
    wxLogNull quiet;
    if (!image.LoadFile(wxString::FromUTF8(path_to_utf8(file)), wxBITMAP_TYPE_JPEG) ||
        !image.IsOk()) {
      return nullptr;
    }
  }
  image.Rescale(kLogoSize, kLogoSize, wxIMAGE_QUALITY_HIGH);
  return new wxStaticBitmap(parent, wxID_ANY, wxBitmap(image));
}

void MainWindow::apply_initial_sashes() {
  restoring_sashes_ = true;
  try {
    int width = main_splitter_->GetClientSize().GetWidth();
    if (width <= 0) width = frame_ != nullptr ? frame_->GetClientSize().GetWidth() : 1200;
    const int m = main_min_pane(main_splitter_->GetMinimumPaneSize());
    const auto main = initial_main_sash(width, m, setting_int(state_, "sidebar_width"),
                                        setting_int(state_, "main_pos"), sidebar_text_width_);
    state_.settings["sidebar_width"] = main.size;
    state_.settings["main_pos"] = main.sash;
    main_splitter_->SetSashPosition(main.sash);

    const int height = content_splitter_->GetClientSize().GetHeight();
    const int n = content_min_pane(content_splitter_->GetMinimumPaneSize());
    const auto content = initial_content_sash(height, n, setting_int(state_, "input_height"),
                                              setting_int(state_, "content_pos"));
    state_.settings["input_height"] = content.size;
    state_.settings["content_pos"] = content.sash;
    content_splitter_->SetSashPosition(content.sash);
  } catch (...) {
    restoring_sashes_ = false;
    throw;
  }
  restoring_sashes_ = false;
}

void MainWindow::on_main_sash_changed(wxSplitterEvent& event) {
  event.Skip();
  if (restoring_sashes_ || !user_dragging_) return;
  user_dragging_ = false;
  try {
    const int p = event.GetSashPosition();
    const int m = main_min_pane(main_splitter_->GetMinimumPaneSize());
    const int current = static_cast<int>(setting_int(state_, "sidebar_width"));
    state_.settings["sidebar_width"] = dragged_sidebar_width(
        main_splitter_->GetClientSize().GetWidth(), m, p, current, sidebar_text_width_);
    state_.settings["main_pos"] = p;
    save_settings_({"main_pos", "sidebar_width"});
  } catch (...) {
  }
}

void MainWindow::on_content_sash_changed(wxSplitterEvent& event) {
  event.Skip();
  if (restoring_sashes_ || !user_dragging_) return;
  user_dragging_ = false;
  try {
    const int p = event.GetSashPosition();
    const int n = content_min_pane(content_splitter_->GetMinimumPaneSize());
    const int current = static_cast<int>(setting_int(state_, "input_height"));
    state_.settings["input_height"] =
        dragged_input_height(content_splitter_->GetClientSize().GetHeight(), n, p, current);
    state_.settings["content_pos"] = p;
    save_settings_({"content_pos", "input_height"});
  } catch (...) {
  }
}

namespace {

const char* connection_text(bool connected) {
  return connected ? "Connection: Connected" : "Connection: Disconnected";
}

}  // namespace

void MainWindow::update_sidebar_status(bool connected) {
  try {
    const auto set = [this](wxStaticText* label, const wxString& text) {
      set_sidebar_text(label, text);
    };
    set(sidebar_conn_, connection_text(connected));
    int port = 0;
    for (int candidate : {state_.current_port, state_.default_port, state_.tls_port}) {
      if (candidate != 0) {
        port = candidate;
        break;
      }
    }
    set(sidebar_port_,
        port != 0 ? wxString::Format("Port: %d", port) : wxString("Port: (unknown)"));
    set(sidebar_time_, "Time: " + format_clock_12h_now());
  } catch (...) {
  }
}

wxString MainWindow::sidebar_text(const wxString& text) const {
  if (!sidebar_two_lines_) return text;
  wxString broken = text;
  broken.Replace(": ", ":\n", false);
  return broken;
}

void MainWindow::set_sidebar_text(wxStaticText* label, const wxString& text) {
  // Runs every second: only a label whose text changed is set.
  const wxString shown = sidebar_text(text);
  if (label != nullptr && label->GetLabel() != shown) label->SetLabel(shown);
}

void MainWindow::show_focus(wxWindow* panel, bool focused) {
  if (panel == nullptr || panel->IsBeingDeleted()) return;
  panel->SetBackgroundColour(focused ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)
                                     : wxNullColour);
  panel->Refresh();
}

void MainWindow::apply_interface_font(int point_size) {
  if (sidebar_ == nullptr) return;
  const wxFont font = interface_font(point_size);

  // The widest each line can be at a font, on one line or broken after its label.
  const auto measure = [this](const wxFont& at, int& one_line, int& two_lines) {
    const wxString samples[] = {"Connection: Disconnected", "Connection: (unknown)", "Port: 65535",
                                "Time: 12:00:00 PM"};
    one_line = 0;
    two_lines = 0;
    for (const wxString& sample : samples) {
      int width = 0;
      sidebar_->GetTextExtent(sample, &width, nullptr, nullptr, nullptr, &at);
      one_line = std::max(one_line, width);
      for (const wxString& part : {sample.BeforeFirst(' '), sample.AfterFirst(' ')}) {
        sidebar_->GetTextExtent(part, &width, nullptr, nullptr, nullptr, &at);
        two_lines = std::max(two_lines, width);
      }
    }
  };
  int one_line = 0;
  int two_lines = 0;
  measure(font, one_line, two_lines);
  int box_top = 0;
  int box_side = 0;
  if (auto* box = dynamic_cast<wxStaticBox*>(sidebar_conn_->GetParent())) {
    box->GetBordersForSizer(&box_top, &box_side);
  }
  // The sidebar's own border, the lines' border, the box's frame and a little room.
  const int around = 2 * 10 + 2 * 6 + 2 * box_side + 8;
  int width = main_splitter_->GetClientSize().GetWidth();
  if (width <= 0) width = frame_->GetClientSize().GetWidth();
  if (width <= 0) width = wxGetDisplaySize().GetWidth();
  const int m = main_min_pane(main_splitter_->GetMinimumPaneSize());
  const int most = sidebar_max(width, m, one_line + around);
  sidebar_two_lines_ = one_line + around > most;
  wxFont sidebar_font = font;
  if (sidebar_two_lines_ && two_lines + around > most && two_lines > 0) {
    // Even a word does not fit a third of the window: as large as one does.
    sidebar_font.SetPointSize(std::max(6, point_size * (most - around) / two_lines));
    measure(sidebar_font, one_line, two_lines);
  }
  set_font_everywhere(sidebar_, sidebar_font);
  sidebar_text_width_ = (sidebar_two_lines_ ? two_lines : one_line) + around;
  for (wxStaticText* label : {sidebar_conn_, sidebar_port_, sidebar_time_}) {
    wxString text = label->GetLabel();
    text.Replace(":\n", ": ", false);
    platform::show_label_line_breaks(label, sidebar_two_lines_);
    set_sidebar_text(label, text);
    label->InvalidateBestSize();
  }
  sidebar_->Layout();
  fit_sidebar_to_text();

  // The border that shows the focus stays clear at any size.
  const int border = std::clamp(point_size / 4, 4, 16);
  for (wxPanel* panel : {output_panel_, input_panel_}) {
    if (wxSizer* sizer = panel->GetSizer()) {
      if (wxSizerItem* item = sizer->GetItem(static_cast<size_t>(0))) item->SetBorder(border);
      panel->Layout();
    }
  }

  if (statusbar_ != nullptr) {
    // As large as the player's size while its texts fit across the window side by side.
    wxFont bar_font = font;
    int text = 0;
    for (int i = 0; i < statusbar_->GetFieldsCount(); ++i) {
      int field = 0;
      statusbar_->GetTextExtent(statusbar_->GetStatusText(i), &field, nullptr, nullptr, nullptr,
                                &font);
      text += field;
    }
    const int room = width - statusbar_->GetFieldsCount() * 24 - 24;
    if (text > room && text > 0) bar_font.SetPointSize(std::max(6, point_size * room / text));
    statusbar_->SetFont(bar_font);
    statusbar_->InvalidateBestSize();
    statusbar_->SetMinHeight(statusbar_->GetBestSize().GetHeight());
  }
  frame_->SendSizeEvent();
  share_status_bar_by_text();
}

void MainWindow::share_status_bar_by_text() {
  if (statusbar_ == nullptr || statusbar_->GetFieldsCount() == 0) return;
  const int count = statusbar_->GetFieldsCount();
  std::vector<int> texts(static_cast<std::size_t>(count));
  bool all_fit = true;
  for (int i = 0; i < count; ++i) {
    wxRect field;
    texts[static_cast<std::size_t>(i)] =
        statusbar_->GetTextExtent(statusbar_->GetStatusText(i)).GetWidth();
    if (statusbar_->GetFieldRect(i, field) &&
        texts[static_cast<std::size_t>(i)] + 12 > field.GetWidth()) {
      all_fit = false;
    }
  }
  if (all_fit) return;
  // Where the usual shares cut a text short, each field gets a share as wide as its text.
  std::vector<int> widths;
  for (int width : texts) widths.push_back(-std::max(1, width));
  statusbar_->SetStatusWidths(count, widths.data());
}

int MainWindow::menu_bar_point_size(int point_size) const {
  wxMenuBar* bar = frame_ != nullptr ? frame_->GetMenuBar() : nullptr;
  if (bar == nullptr || bar->GetMenuCount() == 0) return point_size;
  const wxFont font = interface_font(point_size);
  int text = 0;
  for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
    int width = 0;
    frame_->GetTextExtent(bar->GetMenuLabelText(i), &width, nullptr, nullptr, nullptr, &font);
    text += width;
  }
  int across = frame_->GetClientSize().GetWidth();
  if (across <= 0) across = wxGetDisplaySize().GetWidth();
  // Each title's own padding, and a margin at the end.
  const int room = across - static_cast<int>(bar->GetMenuCount()) * 20 - 40;
  if (text <= room || text <= 0) return point_size;
  return std::max(6, point_size * room / text);
}

void MainWindow::fit_sidebar_to_text() {
  const int width = main_splitter_->GetClientSize().GetWidth();
  if (width <= 0 || !main_splitter_->IsSplit()) return;
  const int m = main_min_pane(main_splitter_->GetMinimumPaneSize());
  const int sidebar = width - main_splitter_->GetSashPosition();
  const int wanted =
      std::min(std::max(sidebar, sidebar_text_width_), sidebar_max(width, m, sidebar_text_width_));
  if (wanted == sidebar) return;
  // Not the player's drag, so nothing is stored.
  restoring_sashes_ = true;
  main_splitter_->SetSashPosition(width - wanted);
  restoring_sashes_ = false;
}

void MainWindow::show_server_status(const std::string& text) {
  if (sidebar_server_ == nullptr) return;
  try {
    const bool shown = !text.empty();
    if (shown) sidebar_server_->SetLabel(wxString::FromUTF8("Server status: " + text));
    if (sidebar_server_->IsShown() != shown) {
      sidebar_server_->Show(shown);
      if (sidebar_ != nullptr) sidebar_->Layout();
    }
  } catch (...) {
  }
}

namespace {

#ifdef __WXGTK__
// The generic status bar paints the whole window at once whenever a field changes, so that text
// set before a long operation shows in time. The session length changes every second, and such a
// paint lays out every output line added since the last frame at once: during a flood that held
// the window for up to a second at every tick. A repaint in the ordinary frame cycle is enough.
//
// Its own paint also measures the font's height, draws the size grip through the theme and lays
// each field's text out character by character to see whether it needs an ellipsis, all every
// second for the clock. Here the height is kept until the font changes, the grip is drawn only
// when a repaint reaches it, and a text that plainly fits is drawn without the ellipsis check.
class StatusBarPaintedInTurn : public wxStatusBar {
 public:
  StatusBarPaintedInTurn(wxWindow* parent, wxWindowID id, long style)
      : wxStatusBar(parent, id, style) {
    Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent& event) {
      theme_.reset();
      forget_measures();
      event.Skip();
    });
    Bind(wxEVT_DPI_CHANGED, [this](wxDPIChangedEvent& event) {
      forget_measures();
      event.Skip();
    });
    Bind(wxEVT_PAINT, &StatusBarPaintedInTurn::on_paint, this);
  }

  // Each paint asks for the font and colours, and with none set the toolkit builds a widget and
  // its theme style to answer, every second for the clock. The theme rarely changes.
  wxVisualAttributes GetDefaultAttributes() const override {
    if (!theme_) theme_ = wxStatusBar::GetDefaultAttributes();
    return *theme_;
  }

  bool SetFont(const wxFont& font) override {
    forget_measures();
    return wxStatusBar::SetFont(font);
  }

 protected:
  void DoUpdateStatusText(int number) override {
    wxRect field;
    if (!GetFieldRect(number, field)) {
      Refresh();
      return;
    }
    // The last field's rectangle runs under the size grip, which its text never reaches; left
    // out, the grip is not drawn again with it.
    if (ShowsSizeGrip()) {
      const wxRect grip = GetSizeGripRect();
      if (field.Intersects(grip)) {
        if (grip.GetLeft() > field.GetLeft()) {
          field.SetRight(grip.GetLeft() - 1);
        } else {
          const int right = field.GetRight();
          field.SetLeft(grip.GetRight() + 1);
          field.SetRight(right);
        }
      }
    }
    Refresh(true, &field);
  }

  void DrawFieldText(wxDC& dc, const wxRect& rect, int i, int text_height) override {
    if (!plainly_fits(dc, rect, i, text_height)) {
      wxStatusBar::DrawFieldText(dc, rect, i, text_height);
      return;
    }
    // Without the ellipsis styles the base class draws the text clipped to its field, measuring
    // nothing.
    const long style = m_windowStyle;
    m_windowStyle &=
        ~(wxSTB_ELLIPSIZE_START | wxSTB_ELLIPSIZE_MIDDLE | wxSTB_ELLIPSIZE_END | wxSTB_SHOW_TIPS);
    wxStatusBar::DrawFieldText(dc, rect, i, text_height);
    m_windowStyle = style;
    SetEllipsizedFlag(i, false);
  }

 private:
  // A text's shape: its digits all made "0". The clock's and the session's shapes change a few
  // times a day, their digits every second.
  struct Shape {
    wxString text;
    int width = 0;
  };

  void forget_measures() {
    text_height_.reset();
    shapes_.clear();
  }

  // Whether the text fits its field with room to spare, judged from its shape's width measured
  // once: any digit is narrower than the half line height allowed for it on top of a "0".
  bool plainly_fits(wxDC& dc, const wxRect& rect, int i, int text_height) {
    const wxString& text = GetStatusText(i);
    wxString shape;
    shape.reserve(text.length());
    int digits = 0;
    for (const wxUniChar c : text) {
      const bool digit = c >= '0' && c <= '9';
      digits += digit ? 1 : 0;
      shape += digit ? wxUniChar('0') : c;
    }
    if (shapes_.size() <= static_cast<std::size_t>(i)) shapes_.resize(i + 1);
    Shape& known = shapes_[i];
    if (known.text != shape) {
      known.text = shape;
      known.width = dc.GetTextExtent(shape).GetWidth();
    }
    int room = rect.GetWidth() - kFieldMargins;
    if (ShowsSizeGrip()) room -= GetSizeGripRect().GetWidth();
    return known.width + digits * (text_height / 2 + 1) <= room;
  }

  void on_paint(wxPaintEvent& event) {
    if (ShowsSizeGrip() && GetUpdateRegion().Contains(GetSizeGripRect()) != wxOutRegion) {
      event.Skip();  // the base class draws the grip and every field
      return;
    }
    wxPaintDC dc(this);
    if (GetFont().IsOk()) dc.SetFont(GetFont());
    if (!text_height_) text_height_ = dc.GetCharHeight();
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    for (int i = 0; i < GetFieldsCount(); ++i) {
      wxRect field;
      if (GetFieldRect(i, field) && GetUpdateRegion().Contains(field) != wxOutRegion) {
        DrawField(dc, i, *text_height_);
      }
    }
  }

  // More than the base class leaves between a field's edges and its text.
  static constexpr int kFieldMargins = 8;

  mutable std::optional<wxVisualAttributes> theme_;
  std::optional<int> text_height_;
  std::vector<Shape> shapes_;
};
using StatusBarType = StatusBarPaintedInTurn;
#else
using StatusBarType = wxStatusBar;
#endif

}  // namespace

wxStatusBar* MainWindow::create_status_bar(int fields) {
  if (frame_ == nullptr) return nullptr;
  if (statusbar_ == nullptr) {
    statusbar_ = new StatusBarType(frame_, wxID_ANY, wxSTB_DEFAULT_STYLE);
    frame_->SetStatusBar(statusbar_);
    platform::report_attached_bar(statusbar_);
  }
  return ensure_statusbar_fields(fields);
}

wxStatusBar* MainWindow::ensure_statusbar_fields(int fields) {
  if (statusbar_ == nullptr && frame_ != nullptr) statusbar_ = frame_->GetStatusBar();
  if (statusbar_ == nullptr) return nullptr;
  if (statusbar_->GetFieldsCount() < fields) {
    const int widths[] = {-1, -2, -1};
    statusbar_->SetFieldsCount(STATUS_FIELDS, widths);
  }
  return statusbar_;
}

void MainWindow::update_status_bar(double start_time, bool connected) {
  wxStatusBar* bar = ensure_statusbar_fields(STATUS_FIELDS);
  if (bar == nullptr) return;
  const auto elapsed = static_cast<long long>(wall_clock_seconds() - start_time);
  const wxString clock = "Time: " + format_clock_12h_now();
  const wxString session = "Session: " + format_session_length(elapsed);
  const wxString connection = connection_text(connected);
  bar->SetStatusText(clock, 0);
  bar->SetStatusText(session, 1);
  bar->SetStatusText(connection, 2);
  platform::describe_status_bar(bar, (clock + ", " + session + ", " + connection).utf8_str());
}

}  // namespace quorinth::ui
