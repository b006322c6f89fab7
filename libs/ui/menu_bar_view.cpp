#include "ui/menu_bar_view.h"

#include <wx/accel.h>
#include <wx/defs.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <exception>

#include "core/logs/error_log.h"
#include "core/text/unicode_space.h"
#include "platform/accessibility.h"
#include "platform/look.h"

namespace quorinth::ui {
namespace {

int accel_flags(unsigned flags, const ModifierMapping& mapping) {
  int out = wxACCEL_NORMAL;
  if (flags & kAccelAlt) out |= wxACCEL_ALT;
  if (flags & kAccelShift) out |= wxACCEL_SHIFT;
  // On macOS the toolkit's CTRL is Command; the physical Control key is RAW_CTRL. Elsewhere the
  // two are the same key.
  if (flags & kAccelControl) out |= mapping.read_raw_control ? wxACCEL_RAW_CTRL : wxACCEL_CTRL;
  if (flags & kAccelCommand) out |= wxACCEL_CMD;
  return out;
}

int key_code(const AccelKey& key) {
  switch (key.kind) {
    case AccelKey::Kind::character:
      return key.value;
    case AccelKey::Kind::function:
      return WXK_F1 + key.value - 1;
    case AccelKey::Kind::keypad_digit:
      return WXK_NUMPAD0 + key.value;
    case AccelKey::Kind::tab:
      return WXK_TAB;
    case AccelKey::Kind::scroll_lock:
      return WXK_SCROLL;
  }
  return 0;
}

}  // namespace

WxMenuView::WxMenuView(wxFrame* frame, ModifierMapping mapping) : frame_(frame), mapping_(mapping) {
  frame_->Bind(wxEVT_MENU, &WxMenuView::on_menu, this);
  platform::open_menu_bar_on_lone_alt(frame_);
}

void WxMenuView::on_menu(wxCommandEvent& event) {
  const auto found = actions_.find(event.GetId());
  if (found == actions_.end()) {
    event.Skip();
    return;
  }
  // A copy: the action may rebuild the bar, which forgets the bound actions.
  const auto action = found->second;
  if (!action) return;
  try {
    action();
  } catch (const std::exception& e) {
    log_client_error(std::string("Menu command failed: ") + e.what(), "menu command");
  } catch (...) {
    log_client_error("Menu command failed: unknown error", "menu command");
  }
}

wxMenu* WxMenuView::menu(Handle handle) const {
  return menus_.at(static_cast<std::size_t>(handle));
}

MenuView::Handle WxMenuView::create_menu() {
  if (!building_) {
    // A new bar starts: handles of the last one are not used again.
    menus_.clear();
    items_.clear();
    next_bar_item_ids_.clear();
    building_ = true;
  }
  menus_.push_back(new wxMenu);
  return static_cast<Handle>(menus_.size() - 1);
}

void WxMenuView::append_separator(Handle handle) { menu(handle)->AppendSeparator(); }

void WxMenuView::append_submenu(Handle handle, Handle submenu, const std::string& label) {
  menu(handle)->AppendSubMenu(menu(submenu), wxString::FromUTF8(label));
}

MenuView::Handle WxMenuView::append_item(Handle handle, const std::string& label,
                                         const std::string& help, bool check_item,
                                         std::function<void()> action) {
  // The item holds its id and gives it back when the bar is deleted.
  const int id = wxWindow::NewControlId();
  wxMenuItem* item = menu(handle)->Append(id, wxString::FromUTF8(label), wxString::FromUTF8(help),
                                          check_item ? wxITEM_CHECK : wxITEM_NORMAL);
  // Text after the tab that names no key reminds of a typed command; not every toolkit shows
  // such a text by itself.
  if (const auto tab = label.find('\t'); tab != std::string::npos) {
    const std::string reminder(trim_ascii(std::string_view(label).substr(tab + 1)));
    if (!reminder.empty() && !parse_shortcut(reminder, mapping_)) {
      platform::show_menu_reminder(item, reminder);
    }
  }
  actions_[id] = std::move(action);
  next_bar_item_ids_.push_back(id);
  items_.push_back(item);
  return static_cast<Handle>(items_.size() - 1);
}

void WxMenuView::set_item_checked(Handle handle, bool checked) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= items_.size()) return;
  items_[static_cast<std::size_t>(handle)]->Check(checked);
}

void WxMenuView::set_menu_bar(const std::vector<std::pair<std::string, Handle>>& menus) {
  auto* bar = new wxMenuBar;
  for (const auto& [label, handle] : menus) bar->Append(menu(handle), wxString::FromUTF8(label));
  wxMenuBar* old = frame_->GetMenuBar();
  frame_->SetMenuBar(bar);
  delete old;
  for (int id : bar_item_ids_) actions_.erase(id);
  for (const auto& ref : bar_command_ids_) actions_.erase(ref.GetValue());
  bar_command_ids_.clear();
  bar_item_ids_ = std::move(next_bar_item_ids_);
  next_bar_item_ids_.clear();
  building_ = false;
  bar_installed_ = true;
}

int WxMenuView::new_command_id() {
  const int id = wxWindow::NewControlId();
  // Before the first bar only the lasting extra entries draw ids; afterwards every id drawn
  // belongs to the label accelerators of the bar just set.
  (bar_installed_ ? bar_command_ids_ : lasting_command_ids_).emplace_back(id);
  return id;
}

void WxMenuView::bind_command(int command_id, std::function<void()> action) {
  actions_[command_id] = std::move(action);
}

void WxMenuView::set_accelerator_table(const std::vector<AccelTableEntry>& entries) {
  std::vector<wxAcceleratorEntry> table;
  table.reserve(entries.size());
  for (const auto& entry : entries) {
    table.emplace_back(accel_flags(entry.accelerator.flags, mapping_),
                       key_code(entry.accelerator.key), entry.command_id);
  }
  frame_->SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(table.size()), table.data()));
}

}  // namespace quorinth::ui
