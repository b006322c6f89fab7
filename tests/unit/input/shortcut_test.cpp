#include "core/input/shortcut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/input/accelerators.h"

namespace quorinth {
namespace {

TEST(parse_shortcut, reads_label_texts_and_refuses_reminders_of_typed_commands) {
  const std::pair<const char*, const char*> cases[] = {
      {"Alt+F4", "Alt+F4"},
      {"F7", "F7"},
      {"F12", "F12"},
      {"Shift+F10", "Shift+F10"},
      {"Ctrl+Shift+Alt+C", "Ctrl+Shift+Alt+C"},
      {"Ctrl-Shift-O", "Ctrl+Shift+O"},
      {" ctrl + m ", "Ctrl+M"},
      {"Control+L", "Ctrl+L"},
      {"Alt+7", "Alt+7"},
      {"Shift+F1+F2", "Shift+F2"},  // a later key replaces an earlier one
      {"DND", nullptr},
      {"Changelogs", nullptr},
      {"Update", nullptr},
      {"Offsets", nullptr},
      {"F13", nullptr},
      {"F0", nullptr},
      {"Ctrl+Shift", nullptr},
      {"+-+", nullptr},
      {"", nullptr},
      {"Ctrl+Home", nullptr},
  };
  for (const auto& [text, expected] : cases) {
    const auto parsed = parse_shortcut(text);
    if (expected == nullptr) {
      EXPECT_FALSE(parsed.has_value()) << text;
    } else {
      ASSERT_TRUE(parsed.has_value()) << text;
      EXPECT_EQ(describe(*parsed), expected) << text;
    }
  }
}

TEST(parse_shortcut, hyphens_and_plus_signs_give_the_same_accelerator) {
  EXPECT_EQ(parse_shortcut("Ctrl-Shift-O"), parse_shortcut("Ctrl+Shift+O"));
}

TEST(modifier_mapping, macos_recalls_with_command_and_reads_the_raw_control_key) {
  const auto mac = modifier_mapping("mac_apple_silicon");
  EXPECT_EQ(mac.control, kAccelControl);
  EXPECT_EQ(mac.history_digit, kAccelControl);
  EXPECT_EQ(mac.recall_digit, kAccelCommand);
  EXPECT_FALSE(physical_ctrl_down(mac, true, std::nullopt));
  EXPECT_TRUE(physical_ctrl_down(mac, false, true));

  for (const char* kind : {"windows", "other_Linux_x86_64"}) {
    const auto other = modifier_mapping(kind);
    EXPECT_EQ(other.recall_digit, kAccelAlt) << kind;
    EXPECT_TRUE(physical_ctrl_down(other, true, false)) << kind;
  }
}

TEST(extra_accel_entries, come_in_registration_order_with_digits_on_both_rows) {
  const auto entries = extra_accel_entries("windows");
  std::vector<std::string> names;
  for (const auto& e : entries) {
    if (names.empty() || names.back() != e.name) names.push_back(e.name);
  }
  const std::vector<std::string> head = {
      "CTRL_F",           "ALT_R", "ALT_O", "ALT_C", "CTRL_SHIFT_O", "CTRL_SHIFT_B",
      "CTRL_SHIFT_ALT_C", "ALT_T", "ALT_F", "ALT_N", "CTRL_M",       "CTRL_L",
      "CTRL_S",           "ALT_S", "ALT_B", "F3",    "SHIFT_F3",     "HISTORY_DIGIT_1"};
  ASSERT_GE(names.size(), head.size());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), names.begin()));
  const std::vector<std::string> tail = {
      "RECALL_DIGIT_0", "TAB",     "SCROLL_LOCK", "F9", "F10", "F11", "F12", "F5", "F6", "F7",
      "SHIFT_F1",       "SHIFT_F2"};
  EXPECT_TRUE(std::equal(tail.rbegin(), tail.rend(), names.rbegin()));
  EXPECT_EQ(names.size(), head.size() - 1 + 20 + tail.size() - 1);

  // Each digit is on the main row and the keypad under one name; 0 stands for 10.
  const auto count = [&](const std::string& name) {
    return std::count_if(entries.begin(), entries.end(),
                         [&](const ExtraAccelEntry& e) { return e.name == name; });
  };
  EXPECT_EQ(count("HISTORY_DIGIT_7"), 2);
  EXPECT_EQ(count("RECALL_DIGIT_0"), 2);
  std::set<AccelKey::Kind> kinds;
  for (const auto& e : entries) {
    if (e.name == "HISTORY_DIGIT_0") {
      kinds.insert(e.accelerator.key.kind);
      EXPECT_EQ(e.argument, 10);
      const auto& key = e.accelerator.key;
      EXPECT_EQ(key.value, key.kind == AccelKey::Kind::character ? '0' : 0);
      EXPECT_EQ(e.accelerator.flags, kAccelControl);
    }
    if (e.name == "RECALL_DIGIT_3") {
      EXPECT_EQ(e.argument, 3);
      EXPECT_EQ(e.accelerator.flags, kAccelAlt);
    }
  }
  EXPECT_EQ(kinds,
            (std::set<AccelKey::Kind>{AccelKey::Kind::character, AccelKey::Kind::keypad_digit}));
}

TEST(extra_accel_entries, on_macos_recall_with_command_and_the_rest_with_physical_control) {
  for (const auto& e : extra_accel_entries("mac_intel")) {
    if (e.name.rfind("RECALL_DIGIT_", 0) == 0) {
      EXPECT_EQ(e.accelerator.flags, kAccelCommand);
    }
    if (e.name == "CTRL_F" || e.name.rfind("HISTORY_DIGIT_", 0) == 0) {
      EXPECT_EQ(e.accelerator.flags, kAccelControl) << e.name;
    }
    if (e.name == "CTRL_SHIFT_ALT_C") {
      EXPECT_EQ(e.accelerator.flags, kAccelControl | kAccelShift | kAccelAlt);
    }
  }
}

}  // namespace
}  // namespace quorinth
