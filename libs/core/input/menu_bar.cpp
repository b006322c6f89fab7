#include "core/input/menu_bar.h"

namespace quorinth {

MenuBarController::MenuBarController(MenuView& view, ModelSource model, StateFlag state_flag,
                                     ModifierMapping mapping)
    : view_(view),
      model_(std::move(model)),
      state_flag_(std::move(state_flag)),
      mapping_(mapping) {}

void MenuBarController::setup_accelerators(const std::vector<ExtraAccelEntry>& entries,
                                           const ExtraAction& action_for) {
  extra_entries_.clear();
  accel_ids_.clear();
  for (const auto& entry : entries) {
    auto it = accel_ids_.find(entry.name);
    if (it == accel_ids_.end()) {
      const int id = view_.new_command_id();
      it = accel_ids_.emplace(entry.name, id).first;
      if (action_for) view_.bind_command(id, action_for(entry));
    }
    extra_entries_.push_back({entry.accelerator, it->second});
  }
}

void MenuBarController::build_menus() {
  const MenuModel model = model_ ? model_() : MenuModel{};
  check_items_.clear();
  std::vector<std::pair<std::string, MenuView::Handle>> menus;
  menus.reserve(model.size());
  for (const auto& [label, entries] : model) {
    const auto menu = view_.create_menu();
    populate(menu, entries);
    menus.emplace_back(label, menu);
  }
  view_.set_menu_bar(menus);
  built_ = true;
  install_accelerators(model);
}

void MenuBarController::populate(MenuView::Handle menu, const std::vector<MenuEntry>& entries) {
  for (const auto& entry : entries) {
    if (std::holds_alternative<MenuSeparator>(entry)) {
      view_.append_separator(menu);
    } else if (const auto* sub = std::get_if<SubMenu>(&entry)) {
      const auto child = view_.create_menu();
      populate(child, sub->items());
      view_.append_submenu(menu, child, sub->label());
    } else {
      const auto& action = std::get<MenuAction>(entry);
      const bool check = action.check_attr().has_value();
      const auto item =
          view_.append_item(menu, action.label(), action.help(), check, action.action());
      if (check) {
        const auto& attr = *action.check_attr();
        check_items_.emplace_back(attr, item);
        view_.set_item_checked(item, state_flag_ && state_flag_(attr));
      }
    }
  }
}

void MenuBarController::refresh_menu_checks() {
  if (!built_) return;
  for (const auto& [attr, item] : check_items_) {
    view_.set_item_checked(item, state_flag_ && state_flag_(attr));
  }
}

void MenuBarController::install_accelerators(const MenuModel& model) {
  std::vector<AccelTableEntry> table;
  for_each_action(model, [&](const MenuAction& action) {
    const auto accelerator = parse_shortcut(action.shortcut_text(), mapping_);
    if (!accelerator) return;
    const int id = view_.new_command_id();
    view_.bind_command(id, action.action());
    table.push_back({*accelerator, id});
  });
  table.insert(table.end(), extra_entries_.begin(), extra_entries_.end());
  for (const auto& [accelerator, action] : player_keys_) {
    const int id = view_.new_command_id();
    view_.bind_command(id, action);
    table.push_back({accelerator, id});
  }
  table_ = std::move(table);
  if (!table_.empty()) view_.set_accelerator_table(table_);
}

}  // namespace quorinth
