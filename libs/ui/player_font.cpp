#include "ui/player_font.h"

#include <wx/display.h>
#include <wx/listbox.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/toplevel.h>

#include <algorithm>

#include "core/storage/settings.h"
#include "core/text/font_settings.h"
#include "platform/look.h"

namespace quorinth::ui {

int player_point_size() { return interface_point_size(load_settings("font_info")); }

wxFont interface_font(int point_size) {
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  font.SetPointSize(point_size);
  return font;
}

namespace {

void set_font_below(wxWindow* window, const wxFont& font) {
  window->SetFont(font);
  for (wxWindow* child : window->GetChildren()) {
    // Another top-level window (a dialog's own dialog) takes care of itself.
    if (!child->IsTopLevel()) set_font_below(child, font);
  }
}

void forget_best_sizes(wxWindow* window) {
  for (wxWindow* child : window->GetChildren()) {
    if (!child->IsTopLevel()) forget_best_sizes(child);
  }
  window->InvalidateBestSize();
}

}  // namespace

void set_font_everywhere(wxWindow* window, const wxFont& font) {
  if (window == nullptr) return;
  set_font_below(window, font);
  platform::settle_style(window);
  forget_best_sizes(window);
}

void show_rows_whole(wxListBox* list, int rows) {
  if (list == nullptr) return;
  rows = std::clamp(rows, 1, 10);
  const int height = rows * platform::list_row_height(list) + platform::list_frame_height(list);
  list->SetMinSize(wxSize(list->GetMinSize().GetWidth(), height));
  list->InvalidateBestSize();
}

void fit_to_contents(wxTopLevelWindow* window, wxSize min_client) {
  if (window == nullptr) return;
  wxSize client = window->GetBestSize() - (window->GetSize() - window->GetClientSize());
  if (wxSizer* sizer = window->GetSizer()) client = sizer->ComputeFittingClientSize(window);
  client.IncTo(min_client);
  int display = wxDisplay::GetFromWindow(window);
  if (display == wxNOT_FOUND) display = 0;
  const wxRect area = wxDisplay(static_cast<unsigned>(display)).GetClientArea();
  // The frame's own border and title take their share of the screen too.
  const wxSize decorations = window->GetSize() - window->GetClientSize();
  client.DecTo(area.GetSize() - decorations);
  window->SetMinClientSize(client);
  window->SetClientSize(client);
  if (!window->HasFlag(wxRESIZE_BORDER)) window->SetMaxClientSize(client);
  window->Layout();
}

void fit_with_rows(wxTopLevelWindow* window, wxListBox* list, int rows, wxSize min_client) {
  rows = std::clamp(rows, 1, 10);
  for (;; --rows) {
    show_rows_whole(list, rows);
    fit_to_contents(window, min_client);
    wxSizer* sizer = window->GetSizer();
    if (rows == 1 || sizer == nullptr ||
        sizer->ComputeFittingClientSize(window).GetHeight() <=
            window->GetClientSize().GetHeight()) {
      return;
    }
  }
}

void use_player_font(wxTopLevelWindow* window, wxSize min_client) {
  set_font_everywhere(window, interface_font(player_point_size()));
  fit_to_contents(window, min_client);
}

}  // namespace quorinth::ui
