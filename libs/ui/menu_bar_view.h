#pragma once
// The frame's menu bar and accelerator table behind the core's MenuView: menus, check items,
// command ids drawn from the toolkit, and one menu-event handler on the frame that runs the
// action bound to an id. Interface thread only.

#include <wx/windowid.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/input/menu_bar.h"

class wxCommandEvent;
class wxFrame;
class wxMenu;
class wxMenuItem;

namespace quorinth::ui {

class WxMenuView final : public MenuView {
 public:
  // `mapping` says how the core's Control flag reaches the toolkit (the physical Control key on
  // macOS). The frame must outlive the view's use; the view binds itself to the frame's menu
  // events once, here.
  WxMenuView(wxFrame* frame, ModifierMapping mapping);

  Handle create_menu() override;
  void append_separator(Handle menu) override;
  void append_submenu(Handle menu, Handle submenu, const std::string& label) override;
  Handle append_item(Handle menu, const std::string& label, const std::string& help,
                     bool check_item, std::function<void()> action) override;
  void set_item_checked(Handle item, bool checked) override;
  void set_menu_bar(const std::vector<std::pair<std::string, Handle>>& menus) override;
  int new_command_id() override;
  void bind_command(int command_id, std::function<void()> action) override;
  void set_accelerator_table(const std::vector<AccelTableEntry>& entries) override;

 private:
  void on_menu(wxCommandEvent& event);
  wxMenu* menu(Handle handle) const;

  wxFrame* frame_;
  ModifierMapping mapping_;
  std::map<int, std::function<void()>> actions_;
  // The bar being built: its menus and items, addressed by handle.
  std::vector<wxMenu*> menus_;
  std::vector<wxMenuItem*> items_;
  bool building_ = false;
  bool bar_installed_ = false;
  // Ids that live as long as the bar they belong to; the extra entries' ids live for good.
  std::vector<int> bar_item_ids_;
  std::vector<int> next_bar_item_ids_;
  std::vector<wxWindowIDRef> bar_command_ids_;
  std::vector<wxWindowIDRef> lasting_command_ids_;
};

}  // namespace quorinth::ui
