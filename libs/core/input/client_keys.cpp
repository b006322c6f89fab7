#include "core/input/client_keys.h"

#include <cctype>
#include <map>

#include "core/input/accelerators.h"
#include "core/input/menu_model.h"

namespace quorinth {
namespace {

std::string visible_label(const std::string& label) {
  std::string out;
  for (const char c : label.substr(0, label.find('\t'))) {
    if (c != '&') out += c;
  }
  return out;
}

const std::map<std::string, std::string, std::less<>>& extra_uses() {
  static const std::map<std::string, std::string, std::less<>> uses = {
      {"CTRL_F", "Find"},
      {"ALT_R", "Reload last command"},
      {"ALT_C", "Copy"},
      {"ALT_T", "Time and session length"},
      {"ALT_N", "Session name"},
      {"F3", "Next match"},
      {"SHIFT_F3", "Previous match"},
      {"TAB", "switching panes"},
      {"SCROLL_LOCK", "Scroll lock"},
  };
  return uses;
}

}  // namespace

std::vector<ClientKey> client_keys(std::string_view platform_kind) {
  const ModifierMapping mapping = modifier_mapping(platform_kind);
  std::vector<ClientKey> keys;
  MenuSnapshot snapshot;
  snapshot.platform_kind = std::string(platform_kind);
  const MenuModel model = client_file_menu(snapshot, {}, {});
  for (const auto& [label, entries] : model) {
    const auto mark = label.find('&');
    if (mark != std::string::npos && mark + 1 < label.size()) {
      const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(label[mark + 1])));
      keys.push_back({{kAccelAlt, {AccelKey::Kind::character, letter}},
                      "the " + visible_label(label) + " menu"});
    }
  }
  for_each_action(model, [&](const MenuAction& action) {
    if (auto accelerator = parse_shortcut(action.shortcut_text(), mapping)) {
      keys.push_back({*accelerator, visible_label(action.label())});
    }
  });
  for (const ExtraAccelEntry& entry : extra_accel_entries(platform_kind)) {
    std::string use;
    if (entry.name.rfind("HISTORY_DIGIT_", 0) == 0) {
      use = "speaking output history";
    } else if (entry.name.rfind("RECALL_DIGIT_", 0) == 0) {
      use = "re-sending a recent command";
    } else if (const auto it = extra_uses().find(entry.name); it != extra_uses().end()) {
      use = it->second;
    } else {
      use = entry.name;
      // The menu names the rest better; a twin of a menu item is already in the list.
      bool named = false;
      for (const ClientKey& key : keys) named = named || key.accelerator == entry.accelerator;
      if (named) continue;
    }
    keys.push_back({entry.accelerator, use});
  }
  // The buffer keys with letters (the arrows are not keys scripts can name anyway).
  const unsigned ctrl = mapping.control;
  for (const char letter : {'L', 'B', 'M', 'A'}) {
    keys.push_back({{ctrl | kAccelAlt, {AccelKey::Kind::character, letter}}, "the buffer keys"});
    keys.push_back({{ctrl | kAccelAlt | kAccelShift, {AccelKey::Kind::character, letter}},
                    "the buffer keys"});
  }
  keys.push_back({{ctrl, {AccelKey::Kind::character, 'B'}}, "the buffer keys"});
  if (platform_kind.find("mac") != std::string_view::npos) {
    for (const char letter : {'L', 'M', 'A', 'C', 'X', 'D'}) {
      keys.push_back({{ctrl | kAccelShift, {AccelKey::Kind::character, letter}}, "the buffer keys"});
    }
  }
  return keys;
}

}  // namespace quorinth
