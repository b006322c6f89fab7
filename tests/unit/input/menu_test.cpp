#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/input/menu_bar.h"
#include "core/input/menu_model.h"

namespace quorinth {
namespace {

// Records what the builder asks of the toolkit; items and ids are plain counters.
class FakeMenuView : public MenuView {
 public:
  struct Item {
    Handle menu;
    std::string label;
    std::string help;
    bool check_item;
    std::function<void()> action;
    bool checked = false;
  };

  Handle create_menu() override { return next_menu_++; }
  void append_separator(Handle) override {}
  void append_submenu(Handle menu, Handle submenu, const std::string& label) override {
    submenus[menu].push_back({label, submenu});
  }
  Handle append_item(Handle menu, const std::string& label, const std::string& help,
                     bool check_item, std::function<void()> action) override {
    items.push_back({menu, label, help, check_item, std::move(action)});
    return static_cast<Handle>(items.size() - 1);
  }
  void set_item_checked(Handle item, bool checked) override {
    items[static_cast<std::size_t>(item)].checked = checked;
  }
  void set_menu_bar(const std::vector<std::pair<std::string, Handle>>& menus) override {
    bar = menus;
  }
  int new_command_id() override { return next_id_++; }
  void bind_command(int id, std::function<void()> action) override {
    bound[id] = std::move(action);
  }
  void set_accelerator_table(const std::vector<AccelTableEntry>& entries) override {
    table = entries;
  }

  // The item of the current bar with this label.
  Item& item(const std::string& label) {
    for (std::size_t i = items.size(); i-- > 0;) {
      if (items[i].label == label) return items[i];
    }
    throw std::runtime_error("no item " + label);
  }

  std::vector<Item> items;
  std::map<Handle, std::vector<std::pair<std::string, Handle>>> submenus;
  std::vector<std::pair<std::string, Handle>> bar;
  std::map<int, std::function<void()>> bound;
  std::vector<AccelTableEntry> table;

 private:
  Handle next_menu_ = 100;
  int next_id_ = 5000;
};

std::vector<std::string> top_labels(const MenuModel& model) {
  std::vector<std::string> labels;
  for (const auto& [label, entries] : model) labels.push_back(label);
  return labels;
}

std::vector<std::string> label_accelerators(const MenuModel& model) {
  std::vector<std::string> out;
  for_each_action(model, [&](const MenuAction& a) {
    if (auto parsed = parse_shortcut(a.shortcut_text())) out.push_back(describe(*parsed));
  });
  return out;
}

const SubMenu* find_submenu(const std::vector<MenuEntry>& entries, const std::string& label) {
  for (const auto& e : entries) {
    if (const auto* sub = std::get_if<SubMenu>(&e); sub && sub->label() == label) return sub;
  }
  return nullptr;
}

TEST(client_file_menu, names_the_window_menu_and_the_voiceover_submenu_by_platform) {
  const auto windows = client_file_menu({"windows", 128}, {}, {});
  const auto mac = client_file_menu({"mac_apple_silicon", 128}, {}, {});
  const std::vector<std::string> common = {"Fil&e",           "&Accessibility", "Dis&play", "Lo&gs",
                                           "&Manage Session", "Soun&ds",        "Too&ls",
                                           "Scr&ipts"};
  auto expect_bar = [&](const MenuModel& model, const char* window_label) {
    auto expected = common;
    expected.push_back(window_label);
    expected.push_back("Abo&ut");
    EXPECT_EQ(top_labels(model), expected);
  };
  expect_bar(windows, "&Window");
  expect_bar(client_file_menu({"other_Linux_x86_64", 128}, {}, {}), "&Window");
  expect_bar(mac, "&View");

  EXPECT_EQ(find_submenu(windows[1].second, "&VoiceOver Settings"), nullptr);
  const auto* voiceover = find_submenu(mac[1].second, "&VoiceOver Settings");
  ASSERT_NE(voiceover, nullptr);
  EXPECT_EQ(voiceover->items().size(), 7u);
}

// The letter a label's mnemonic marks, upper case; "&&" is a plain ampersand. Nothing when the
// label has no mnemonic, or more than one (the toolkits then take one of them, unannounced).
std::optional<char> mnemonic_of(const std::string& label) {
  const std::string visible = label.substr(0, label.find('\t'));
  std::optional<char> found;
  int marks = 0;
  for (std::size_t i = 0; i + 1 < visible.size(); ++i) {
    if (visible[i] != '&') continue;
    if (visible[i + 1] == '&') {
      ++i;
      continue;
    }
    ++marks;
    found = static_cast<char>(std::toupper(static_cast<unsigned char>(visible[i + 1])));
  }
  if (marks != 1 || !std::isalnum(static_cast<unsigned char>(*found))) return std::nullopt;
  return found;
}

// The keys that Alt (Option on macOS) with a letter or digit already does on a platform: the
// extra entries and every accelerator a label derives.
std::set<char> alt_shortcut_keys(const MenuModel& model, const std::string& platform) {
  std::vector<Accelerator> all;
  for (const auto& entry : extra_accel_entries(platform)) all.push_back(entry.accelerator);
  const auto mapping = modifier_mapping(platform);
  for_each_action(model, [&](const MenuAction& a) {
    if (auto parsed = parse_shortcut(a.shortcut_text(), mapping)) all.push_back(*parsed);
  });
  std::set<char> keys;
  for (const auto& accelerator : all) {
    if (accelerator.flags == kAccelAlt && accelerator.key.kind == AccelKey::Kind::character) {
      keys.insert(static_cast<char>(accelerator.key.value));
    }
  }
  return keys;
}

// One menu's entries (the bar's menus count as one menu too): each opens by a letter of its own
// that no Alt shortcut takes; then the same for every submenu.
void expect_mnemonics(const std::string& where, const std::vector<std::string>& labels,
                      const std::set<char>& taken) {
  std::map<char, std::string> owners;
  for (const auto& label : labels) {
    const auto letter = mnemonic_of(label);
    if (!letter) {
      ADD_FAILURE() << where << ": \"" << label << "\" has no single mnemonic";
      continue;
    }
    if (taken.count(*letter) != 0) {
      ADD_FAILURE() << where << ": \"" << label << "\" uses " << *letter << ", which Alt+"
                    << *letter << " already does";
    }
    if (const auto [it, fresh] = owners.emplace(*letter, label); !fresh) {
      ADD_FAILURE() << where << ": \"" << label << "\" and \"" << it->second << "\" share "
                    << *letter;
    }
  }
}

void expect_menu_mnemonics(const std::string& where, const std::vector<MenuEntry>& entries,
                           const std::set<char>& taken) {
  std::vector<std::string> labels;
  for (const auto& entry : entries) {
    if (const auto* action = std::get_if<MenuAction>(&entry)) labels.push_back(action->label());
    if (const auto* sub = std::get_if<SubMenu>(&entry)) {
      labels.push_back(sub->label());
      expect_menu_mnemonics(where + " > " + sub->label(), sub->items(), taken);
    }
  }
  expect_mnemonics(where, labels, taken);
}

// Walks whatever the model holds on each platform, so a menu or item added later, or one shown
// on one system only, is held to the same rule.
TEST(client_file_menu, every_menu_and_item_opens_by_a_letter_of_its_own_that_no_shortcut_takes) {
  for (const std::string platform : {"windows", "mac_apple_silicon", "other_linux_x86_64"}) {
    const auto model = client_file_menu({platform, 128}, {}, {});
    const auto taken = alt_shortcut_keys(model, platform);
    // The keys the player meets most: if these stop counting as taken, the walk proves nothing.
    for (char key : {'F', 'S', 'T'}) EXPECT_EQ(taken.count(key), 1u) << platform << " " << key;
    std::vector<std::string> bar;
    for (const auto& [label, entries] : model) {
      bar.push_back(label);
      expect_menu_mnemonics(platform + ": " + label, entries, taken);
    }
    expect_mnemonics(platform + ": the menu bar", bar, taken);
  }
}

TEST(client_file_menu, a_mnemonic_is_one_marked_letter_or_digit) {
  const std::vector<std::pair<std::string, std::optional<char>>> cases = {
      {"E&xit\tAlt+F4", 'X'},
      {"Fil&e", 'E'},
      {"Salt && &Pepper", 'P'},
      {"Salt && Pepper", std::nullopt},
      {"&Two &Marks", std::nullopt},
      {"Plain", std::nullopt},
      {"Trailing&", std::nullopt},
      {"After\tthe &tab", std::nullopt},
      {"&5 steps", '5'},
  };
  for (const auto& [label, expected] : cases) EXPECT_EQ(mnemonic_of(label), expected) << label;
}

TEST(client_file_menu, voiceover_items_run_their_commands_with_mnemonics_no_shortcut_takes) {
  const auto mac = client_file_menu({"mac_apple_silicon", 128}, {}, {});
  const auto* voiceover = find_submenu(mac[1].second, "&VoiceOver Settings");
  ASSERT_NE(voiceover, nullptr);
  using C = MenuCommand;
  const std::vector<std::pair<std::string, C>> expected = {
      {"Switch &Voice", C::voiceover_switch_voice},
      {"VoiceOver volume &down\tShift+F9", C::voiceover_volume_down},
      {"VoiceOver volume &up\tShift+F10", C::voiceover_volume_up},
      {"VoiceOver r&ate down\tCtrl+Shift+F9", C::voiceover_rate_down},
      {"VoiceOver rate u&p\tCtrl+Shift+F10", C::voiceover_rate_up},
      {"VoiceOver pitc&h down", C::voiceover_pitch_down},
      {"VoiceOver p&itch up", C::voiceover_pitch_up},
  };
  std::vector<std::pair<std::string, C>> items;
  for (const auto& entry : voiceover->items()) {
    const auto& action = std::get<MenuAction>(entry);
    items.emplace_back(action.label(), action.command());
  }
  EXPECT_EQ(items, expected);

  // Letters any shortcut of the bar takes (Alt+F, Ctrl+S, ...).
  std::set<char> taken;
  for_each_action(mac, [&](const MenuAction& a) {
    const auto parsed = parse_shortcut(a.shortcut_text());
    const std::string key = parsed ? describe(*parsed) : std::string();
    const auto plus = key.rfind('+');
    const std::string last = plus == std::string::npos ? key : key.substr(plus + 1);
    if (last.size() == 1 && std::isalpha(static_cast<unsigned char>(last[0]))) {
      taken.insert(static_cast<char>(std::toupper(static_cast<unsigned char>(last[0]))));
    }
  });
  EXPECT_TRUE(taken.count('F') && taken.count('S') && taken.count('B') && taken.count('O'));
  std::set<char> mnemonics;
  for (const auto& [label, command] : items) {
    const auto amp = label.find('&');
    ASSERT_NE(amp, std::string::npos) << label;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(label[amp + 1])));
    EXPECT_TRUE(mnemonics.insert(letter).second) << label << ": a second item on " << letter;
    EXPECT_FALSE(taken.count(letter)) << label << ": " << letter << " is a shortcut's";
  }
}

TEST(client_file_menu, derives_exactly_the_label_accelerators_in_model_order) {
  const std::vector<std::string> windows = {"Alt+F4",
                                            "F6",
                                            "F7",
                                            "Shift+F1",
                                            "Shift+F2",
                                            "Alt+F",
                                            "Ctrl+L",
                                            "Ctrl+S",
                                            "Alt+S",
                                            "F9",
                                            "F10",
                                            "F5",
                                            "F11",
                                            "F12",
                                            "Ctrl+M",
                                            "Ctrl+Shift+B",
                                            "Alt+B",
                                            "Alt+O",
                                            "Ctrl+Shift+Alt+C",
                                            "Ctrl+Shift+O"};
  EXPECT_EQ(label_accelerators(client_file_menu({"windows", 128}, {}, {})), windows);

  auto mac = windows;
  mac.insert(mac.begin() + 3, {"Shift+F9", "Shift+F10", "Ctrl+Shift+F9", "Ctrl+Shift+F10"});
  EXPECT_EQ(label_accelerators(client_file_menu({"mac_intel", 128}, {}, {})), mac);
}

TEST(client_file_menu, shows_the_current_buffer_size_in_the_tools_label) {
  for (const auto& [value, label] : std::vector<std::pair<nlohmann::json, std::string>>{
           {512, "512"}, {128, "128"}, {256, "256"}}) {
    std::vector<std::string> labels;
    for_each_action(client_file_menu({"windows", value}, {}, {}),
                    [&](const MenuAction& a) { labels.push_back(a.label()); });
    EXPECT_NE(std::find(labels.begin(), labels.end(),
                        "C&hange buffer settings. Current: " + label + "\tAlt+B"),
              labels.end());
  }
}

TEST(client_file_menu, runs_the_bound_command_then_refreshes_after_toggles_and_the_buffer_item) {
  std::vector<std::string> calls;
  const MenuActionBinder bind = [&](MenuCommand command) {
    return [&calls, command] {
      calls.push_back("command " + std::to_string(static_cast<int>(command)));
    };
  };
  const auto model = client_file_menu({"windows", 128}, bind, [&] { calls.push_back("refresh"); });
  std::vector<MenuAction> actions;
  for_each_action(model, [&](const MenuAction& a) { actions.push_back(a); });
  auto run = [&](MenuCommand c) {
    calls.clear();
    for (const auto& a : actions) {
      if (a.command() == c) a.action()();
    }
    return calls;
  };
  const auto social = std::to_string(static_cast<int>(MenuCommand::social_sounds));
  EXPECT_EQ(run(MenuCommand::social_sounds),
            (std::vector<std::string>{"command " + social, "refresh"}));
  const auto buffer = std::to_string(static_cast<int>(MenuCommand::buffer_settings));
  EXPECT_EQ(run(MenuCommand::buffer_settings),
            (std::vector<std::string>{"command " + buffer, "refresh"}));
  const auto memory = std::to_string(static_cast<int>(MenuCommand::memory_usage));
  EXPECT_EQ(run(MenuCommand::memory_usage), (std::vector<std::string>{"command " + memory}));

  // Every check item shows a state value; these are the ones the state offers.
  std::vector<std::string> attrs;
  for (const auto& a : actions) {
    if (a.check_attr()) attrs.push_back(*a.check_attr());
  }
  EXPECT_EQ(attrs, (std::vector<std::string>{
                       "speech_status", "fast_reader", "command_status", "blanklines_status",
                       "log_timestamp", "auto_login", "fine_volume_steps", "roundtime_status",
                       "sound_status", "social_status", "auto_reconnect", "local_edit",
                       "local_edit_prompt", "auto_update", "no_focus", "input_scrolling",
                       "scroll_lock", "dnd_mode"}));
}

// The builder over a live state: the menu's own actions flip values and refresh, and a rebuild
// keeps every mark right.
struct MenuBarFixture : ::testing::Test {
  std::map<std::string, bool, std::less<>> state{{"social_status", true}, {"fast_reader", false}};
  int buffer = 128;
  FakeMenuView view;
  std::unique_ptr<MenuBarController> bar;

  void SetUp() override {
    bar = std::make_unique<MenuBarController>(
        view,
        [this] {
          return client_file_menu(
              {"windows", buffer},
              [this](MenuCommand c) -> std::function<void()> {
                if (c == MenuCommand::social_sounds) return [this] { flip("social_status"); };
                if (c == MenuCommand::fast_reader) return [this] { flip("fast_reader"); };
                if (c == MenuCommand::buffer_settings) {
                  return [this] {
                    buffer = buffer == 128 ? 512 : 128;
                    bar->build_menus();
                  };
                }
                return {};
              },
              [this] { bar->refresh_menu_checks(); });
        },
        [this](std::string_view name) {
          const auto it = state.find(name);
          return it != state.end() && it->second;
        });
  }
  void flip(const std::string& name) { state[name] = !state[name]; }
};

TEST_F(MenuBarFixture, marks_follow_the_state_through_toggles_and_rebuilds) {
  bar->refresh_menu_checks();  // before the first build: nothing to touch
  EXPECT_TRUE(view.items.empty());

  bar->build_menus();
  EXPECT_EQ(view.bar.back().first, "Abo&ut");
  EXPECT_TRUE(view.item("Soci&al Sounds\tF12").checked);
  EXPECT_FALSE(view.item("F&aster screen reader support\tF7").checked);
  EXPECT_FALSE(view.item("Speech &gag\tF6").checked);  // missing counts as off

  const auto social = view.item("Soci&al Sounds\tF12").action;
  social();
  EXPECT_FALSE(state["social_status"]);
  EXPECT_FALSE(view.item("Soci&al Sounds\tF12").checked);

  // A change made elsewhere shows only at the next refresh.
  state["fast_reader"] = true;
  EXPECT_FALSE(view.item("F&aster screen reader support\tF7").checked);
  bar->refresh_menu_checks();
  EXPECT_TRUE(view.item("F&aster screen reader support\tF7").checked);

  // The toolkit binds events on the frame, so the action outlives the bar it rebuilds.
  const auto change_buffer = view.item("C&hange buffer settings. Current: 128\tAlt+B").action;
  change_buffer();
  EXPECT_EQ(buffer, 512);
  EXPECT_NO_THROW(view.item("C&hange buffer settings. Current: 512\tAlt+B"));
  EXPECT_FALSE(view.item("Soci&al Sounds\tF12").checked);
  EXPECT_TRUE(view.item("F&aster screen reader support\tF7").checked);
}

TEST_F(MenuBarFixture, installs_label_entries_first_then_the_extras_with_their_shared_ids) {
  std::vector<std::string> fired;
  bar->setup_accelerators(extra_accel_entries("windows"), [&](const ExtraAccelEntry& e) {
    return [&fired, name = e.name] { fired.push_back(name); };
  });
  // Main row and keypad of one digit share a command id.
  const int digit_seven = bar->accel_ids().at("HISTORY_DIGIT_7");
  bar->build_menus();
  const auto first_table = view.table;
  ASSERT_EQ(first_table.size(), 20u + extra_accel_entries("windows").size());
  EXPECT_EQ(describe(first_table[0].accelerator), "Alt+F4");
  EXPECT_EQ(describe(first_table[20].accelerator), "Ctrl+F");
  EXPECT_EQ(std::count_if(first_table.begin(), first_table.end(),
                          [&](const AccelTableEntry& e) { return e.command_id == digit_seven; }),
            2);

  // F12 stands in a label and in the extras: the label's entry comes first and runs the menu's
  // action, refresh included.
  const auto f12 = std::find_if(first_table.begin(), first_table.end(),
                                [](const auto& e) { return describe(e.accelerator) == "F12"; });
  view.bound.at(f12->command_id)();
  EXPECT_FALSE(state["social_status"]);
  EXPECT_FALSE(view.item("Soci&al Sounds\tF12").checked);
  EXPECT_TRUE(fired.empty());

  view.bound.at(bar->accel_ids().at("SCROLL_LOCK"))();
  EXPECT_EQ(fired, std::vector<std::string>{"SCROLL_LOCK"});

  // A rebuild draws new ids for the labels and keeps the extras'.
  bar->build_menus();
  EXPECT_NE(view.table[0].command_id, first_table[0].command_id);
  EXPECT_EQ(view.table.back(), first_table.back());
}

}  // namespace
}  // namespace quorinth
