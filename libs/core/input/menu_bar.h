#pragma once
// Builds the frame's menu bar and its single accelerator table from the menu model, and keeps
// the check marks in step with the state values. The toolkit side is a small interface the
// interface layer implements over its menus; everything runs on the interface thread.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/input/accelerators.h"
#include "core/input/menu_model.h"

namespace quorinth {

class MenuView {
 public:
  using Handle = int;

  virtual ~MenuView() = default;

  virtual Handle create_menu() = 0;
  virtual void append_separator(Handle menu) = 0;
  virtual void append_submenu(Handle menu, Handle submenu, const std::string& label) = 0;
  // Appends an item whose menu event calls `action`, and answers the item's handle.
  virtual Handle append_item(Handle menu, const std::string& label, const std::string& help,
                             bool check_item, std::function<void()> action) = 0;
  virtual void set_item_checked(Handle item, bool checked) = 0;
  // Puts these menus, in order, on the frame in place of any earlier bar.
  virtual void set_menu_bar(const std::vector<std::pair<std::string, Handle>>& menus) = 0;

  // A fresh command id from the toolkit, and the frame's menu event for it.
  virtual int new_command_id() = 0;
  virtual void bind_command(int command_id, std::function<void()> action) = 0;
  // Replaces the frame's accelerator table.
  virtual void set_accelerator_table(const std::vector<AccelTableEntry>& entries) = 0;
};

class MenuBarController {
 public:
  using ModelSource = std::function<MenuModel()>;
  // Whether a state value is on; a missing value must answer false.
  using StateFlag = std::function<bool(std::string_view)>;
  using ExtraAction = std::function<std::function<void()>(const ExtraAccelEntry&)>;

  MenuBarController(MenuView& view, ModelSource model, StateFlag state_flag,
                    ModifierMapping mapping = {});

  // Registers the extra entries once at start-up: one command id per entry name, bound to the
  // action `action_for` gives. They are installed with the menus.
  void setup_accelerators(const std::vector<ExtraAccelEntry>& entries,
                          const ExtraAction& action_for);

  // Keys the player's scripts bound, installed after every other entry at the next build.
  void set_player_keys(std::vector<std::pair<Accelerator, std::function<void()>>> keys) {
    player_keys_ = std::move(keys);
  }

  // Builds the bar from a fresh model, records the check items and installs the combined table.
  void build_menus();

  // Sets every check item from its state value; nothing before the first build.
  void refresh_menu_checks();

  const std::map<std::string, int, std::less<>>& accel_ids() const { return accel_ids_; }
  // The table last installed: label entries in model order, the extra entries, then the
  // player's keys.
  const std::vector<AccelTableEntry>& accelerator_table() const { return table_; }

 private:
  void populate(MenuView::Handle menu, const std::vector<MenuEntry>& entries);
  void install_accelerators(const MenuModel& model);

  MenuView& view_;
  ModelSource model_;
  StateFlag state_flag_;
  ModifierMapping mapping_;
  bool built_ = false;
  std::vector<std::pair<std::string, MenuView::Handle>> check_items_;
  std::map<std::string, int, std::less<>> accel_ids_;
  std::vector<AccelTableEntry> extra_entries_;
  std::vector<std::pair<Accelerator, std::function<void()>>> player_keys_;
  std::vector<AccelTableEntry> table_;
};

}  // namespace quorinth
