#include "ui/player_font.h"

#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/listbox.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <functional>
#include <memory>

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
  forget_best_sizes(window);
}

void show_rows_whole(wxListBox* list, int rows, bool across) {
  if (list == nullptr) return;
  rows = std::clamp(rows, 1, 10);
  const int height = rows * platform::list_row_height(list) + platform::list_frame_height(list) +
                     (across ? platform::list_across_bar_height(list) : 0);
  list->SetMinSize(wxSize(list->GetMinSize().GetWidth(), height));
  list->InvalidateBestSize();
}

namespace {

void fit_now(wxTopLevelWindow* window, wxSize min_client, wxWindow* scrolls) {
  // A scrolling part asks for no more room than it has unless told: it wants all its content.
  wxSize natural;
  if (scrolls != nullptr && scrolls->GetSizer() != nullptr) {
    natural = scrolls->GetSizer()->CalcMin() + (scrolls->GetSize() - scrolls->GetClientSize());
    scrolls->SetMinSize(natural);
  }
  wxSize client = window->GetBestSize() - (window->GetSize() - window->GetClientSize());
  if (wxSizer* sizer = window->GetSizer()) client = sizer->ComputeFittingClientSize(window);
  client.IncTo(min_client);
  int display = wxDisplay::GetFromWindow(window);
  if (display == wxNOT_FOUND) display = 0;
  const wxRect area = wxDisplay(static_cast<unsigned>(display)).GetClientArea();
  // The frame's own border and title take their share of the screen too.
  const wxSize decorations = window->GetSize() - window->GetClientSize();
  const wxSize wanted = client;
  client.DecTo(area.GetSize() - decorations);
  if (scrolls != nullptr && client.GetHeight() < wanted.GetHeight()) {
    // It gives up what the screen lacks, and keeps room beside its content for its scroll bar.
    const int bar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, scrolls);
    const int lacking = wanted.GetHeight() - client.GetHeight();
    scrolls->SetMinSize(wxSize(natural.GetWidth() + std::max(bar, 0),
                               std::max(natural.GetHeight() / 4, natural.GetHeight() - lacking)));
    client = window->GetSizer()->ComputeFittingClientSize(window);
    client.DecTo(area.GetSize() - decorations);
  }
  // Fitted again, a window takes the size it needs then.
  window->SetMaxClientSize(wxDefaultSize);
  window->SetMinClientSize(client);
  window->SetClientSize(client);
  // A dialog has nothing to gain from more room than its text needs, and window managers draw a
  // resize handle under the buttons of one that can be resized.
  if (!window->HasFlag(wxRESIZE_BORDER) || window->IsKindOf(wxCLASSINFO(wxDialog))) {
    window->SetMaxClientSize(client);
  }
  window->Layout();
}

// Some toolkits measure a control again once it is on screen, and find it taller: the window is
// fitted once more then, before the player has read it.
void refit_when_shown(wxTopLevelWindow* window, std::function<void()> refit) {
  auto shown = std::make_shared<bool>(false);
  window->Bind(wxEVT_SHOW, [window, refit = std::move(refit), shown](wxShowEvent& event) {
    event.Skip();
    if (!event.IsShown() || *shown) return;
    *shown = true;
    window->CallAfter([window, refit] {
      const wxSize before = window->GetClientSize();
      refit();
      if (window->GetClientSize() != before) window->CentreOnParent();
    });
  });
}

}  // namespace

void fit_to_contents(wxTopLevelWindow* window, wxSize min_client, wxWindow* scrolls) {
  if (window == nullptr) return;
  fit_now(window, min_client, scrolls);
  refit_when_shown(window, [=] { fit_now(window, min_client, scrolls); });
}

namespace {

void fit_rows_now(wxTopLevelWindow* window, wxListBox* list, int rows, wxSize min_client) {
  rows = std::clamp(rows, 1, 10);
  // The list is as wide as its rows unless the screen is narrower: only then does it scroll
  // across, and its scroll bar takes room under the rows.
  list->SetMinSize(wxSize(-1, list->GetMinSize().GetHeight()));
  const int wide = list->GetBestSize().GetWidth();
  bool across = false;
  for (;; --rows) {
    show_rows_whole(list, rows, across);
    fit_now(window, min_client, nullptr);
    if (!across && list->GetSize().GetWidth() < wide) {
      across = true;
      ++rows;
      continue;
    }
    wxSizer* sizer = window->GetSizer();
    if (rows == 1 || sizer == nullptr ||
        sizer->ComputeFittingClientSize(window).GetHeight() <=
            window->GetClientSize().GetHeight()) {
      return;
    }
  }
}

}  // namespace

void fit_with_rows(wxTopLevelWindow* window, wxListBox* list, int rows, wxSize min_client) {
  if (window == nullptr || list == nullptr) return;
  fit_rows_now(window, list, rows, min_client);
  refit_when_shown(window, [=] { fit_rows_now(window, list, rows, min_client); });
}

void use_player_font(wxTopLevelWindow* window, wxSize min_client, wxWindow* scrolls) {
  set_font_everywhere(window, interface_font(player_point_size()));
  fit_to_contents(window, min_client, scrolls);
}

}  // namespace quorinth::ui
