#include "core/storage/script_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "core/app/utf8_path.h"
#include "core/input/client_keys.h"
#include "core/input/menu_model.h"
#include "temp_dir.h"

namespace quorinth {
namespace {

using testing::TempDir;

class script_files : public ::testing::Test {
 protected:
  void SetUp() override { testing::use_as_app_dir(dir_.path()); }
  TempDir dir_;
};

TEST_F(script_files, the_scripts_folder_in_name_order_then_the_sessions_own_file) {
  std::filesystem::create_directories(dir_ / "scripts");
  std::filesystem::create_directories(dir_ / "sessions");
  testing::write_file(dir_ / "scripts" / "b_second.lua", "b");
  testing::write_file(dir_ / "scripts" / "a_first.lua", "a");
  testing::write_file(dir_ / "scripts" / "notes.txt", "not a script");
  testing::write_file(dir_ / "sessions" / "Demo.lua", "own");
  testing::write_file(dir_ / "sessions" / "Other.lua", "not this session's");
  const auto sources = script_sources("Demo");
  std::vector<std::string> names, texts;
  for (const auto& s : sources) {
    names.push_back(s.name);
    texts.push_back(s.text);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"scripts/a_first.lua", "scripts/b_second.lua",
                                             "sessions/Demo.lua"}));
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "own"}));
  EXPECT_TRUE(script_sources("../escape").size() == 2u) << "no file outside the sessions folder";
}

TEST_F(script_files, a_session_name_beyond_ascii_names_its_files_as_written) {
  const std::string cafe = "Caf\xC3\xA9";
  std::filesystem::create_directories(dir_ / "sessions");
  testing::write_file(dir_.path() / "sessions" / path_from_utf8(cafe + ".lua"), "own");
  const auto sources = script_sources(cafe);
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].name, "sessions/" + cafe + ".lua");
  ASSERT_TRUE(save_script_vars(cafe, {{"a", 1}}));
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "sessions" / path_from_utf8(cafe + ".vars.json")));
}

TEST_F(script_files, vars_round_trip_through_their_own_file) {
  EXPECT_EQ(load_script_vars("Demo"), nlohmann::json::object());
  const nlohmann::json vars = {{"kills", 3}, {"name", "Mira \xC3\xA9"}, {"list", {1, 2}}};
  ASSERT_TRUE(save_script_vars("Demo", vars));
  EXPECT_EQ(load_script_vars("Demo"), vars);
  const std::string text = testing::read_file(dir_ / "sessions" / "Demo.vars.json");
  EXPECT_NE(text.find("\\u00e9"), std::string::npos) << "written as the other JSON files are";
  testing::write_file(dir_ / "sessions" / "Demo.vars.json", "[1, 2]");
  EXPECT_EQ(load_script_vars("Demo"), nlohmann::json::object());
}

TEST(example_script, is_the_one_the_guide_shows_and_loads_without_a_single_error) {
  const std::string shipped =
      testing::read_file(std::filesystem::path(QUORINTH_SOURCE_DIR) / "docs" / "example_script.lua");
  EXPECT_EQ(shipped, std::string(EXAMPLE_SCRIPT));
  const std::string guide =
      testing::read_file(std::filesystem::path(QUORINTH_SOURCE_DIR) / "docs" / "guide.md");
  EXPECT_NE(guide.find(std::string(EXAMPLE_SCRIPT)), std::string::npos);
  // Every example line, with its comment dashes taken away, is a working script too.
  std::string uncommented;
  for (std::size_t at = 0; at < EXAMPLE_SCRIPT.size();) {
    auto end = EXAMPLE_SCRIPT.find('\n', at);
    if (end == std::string_view::npos) end = EXAMPLE_SCRIPT.size();
    std::string_view line = EXAMPLE_SCRIPT.substr(at, end - at);
    at = end + 1;
    const std::string_view code = line.starts_with("-- ") ? line.substr(3) : std::string_view();
    const bool definition = code.starts_with("trigger{") || code.starts_with("alias{") ||
                            code.starts_with("key{") || code.starts_with("timer{");
    // The lines that carry on a definition are indented, or close it.
    if (definition || code.starts_with(" ") || code.starts_with("end")) {
      uncommented += std::string(code) + "\n";
    }
  }
  std::vector<std::string> errors;
  ScriptEngine::Host host;
  host.report_error = [&](const std::string& m) { errors.push_back(m); };
  ScriptEngine engine({}, host);
  engine.load({{"sessions/Demo.lua", std::string(EXAMPLE_SCRIPT)}}, nlohmann::json::object());
  engine.load({{"sessions/Demo.lua", uncommented}}, nlohmann::json::object());
  EXPECT_TRUE(errors.empty()) << errors.front() << "\n" << uncommented;
  EXPECT_GE(engine.counts().triggers, 6u) << uncommented;
}

// The Scripts menu follows the rule of every menu: a mnemonic unique within its menu, and never
// a letter that one of the client's shortcuts takes.
TEST(client_keys, hold_every_shortcut_and_leave_the_scripts_menu_letters_free) {
  for (const char* kind : {"other_linux_x86_64", "windows", "mac_apple_silicon"}) {
    const auto keys = client_keys(kind);
    const auto has = [&](const char* text) {
      const auto a = parse_shortcut(text, modifier_mapping(kind));
      return std::any_of(keys.begin(), keys.end(), [&](const ClientKey& k) { return k.accelerator == *a; });
    };
    for (const char* taken : {"Ctrl+F", "Alt+R", "Alt+C", "F3", "Shift+F3", "Ctrl+L", "F7",
                              "Alt+F4", "Ctrl+Shift+Alt+C", "Ctrl+1", "Ctrl+Alt+L", "Ctrl+B",
                              "Alt+L", "Alt+I"}) {
      EXPECT_TRUE(has(taken)) << taken << " on " << kind;
    }
    EXPECT_FALSE(has("Ctrl+F5"));
    std::set<char> shortcut_letters;
    for (const auto& k : keys) {
      if (k.accelerator.key.kind == AccelKey::Kind::character && k.use.find(" menu") == std::string::npos) {
        shortcut_letters.insert(static_cast<char>(k.accelerator.key.value));
      }
    }
    const auto model = client_file_menu({kind, 128}, {}, {});
    const auto scripts = std::find_if(model.begin(), model.end(),
                                      [](const auto& menu) { return menu.first == "Scr&ipts"; });
    ASSERT_NE(scripts, model.end());
    std::set<char> seen;
    for (const auto& entry : scripts->second) {
      const auto& label = std::get<MenuAction>(entry).label();
      const auto mark = label.find('&');
      ASSERT_NE(mark, std::string::npos) << label;
      const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(label[mark + 1])));
      EXPECT_TRUE(seen.insert(letter).second) << label;
      EXPECT_EQ(shortcut_letters.count(letter), 0u) << label;
    }
    EXPECT_EQ(shortcut_letters.count('I'), 0u) << "the menu's own letter";
  }
}

}  // namespace
}  // namespace quorinth
