#include "core/storage/settings.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/app/client_state.h"
#include "temp_dir.h"

namespace quorinth {
namespace {

using nlohmann::ordered_json;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

class settings_file : public ::testing::Test {
 protected:
  void SetUp() override { testing::use_as_app_dir(dir_.path()); }

  ordered_json on_disk() const { return ordered_json::parse(read_file(dir_ / "settings.json")); }
  void put(std::string_view text) const { write_file(dir_ / "settings.json", text); }

  TempDir dir_;
};

ClientState state_with_defaults() {
  ClientState state;
  state.settings = DEFAULT_SETTINGS;
  return state;
}

TEST_F(settings_file, first_save_writes_every_key_in_table_order_with_four_space_indentation) {
  save_settings(state_with_defaults());
  EXPECT_EQ(read_file(dir_ / "settings.json"),
            R"({
    "sound_status": true,
    "sound_volume": 0.5,
    "social_status": true,
    "roundtime_status": true,
    "command_status": true,
    "blanklines_status": true,
    "buffer_value": 128,
    "fast_reader": false,
    "font_info": [
        null,
        14,
        "Consolas"
    ],
    "ground_info": [
        null,
        [
            211,
            211,
            211
        ],
        [
            0,
            0,
            0
        ]
    ],
    "auto_update": false,
    "local_edit_prompt": false,
    "local_edit": false,
    "auto_reconnect": false,
    "no_focus": false,
    "input_scrolling": false,
    "main_pos": -1,
    "content_pos": -1,
    "sidebar_width": -1,
    "input_height": -1,
    "log_timestamp": true,
    "voiceover_data": [
        0,
        0.6,
        1.0,
        1.0
    ],
    "fine_volume_steps": false
})");
  // Nothing is left behind by the atomic write.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
}

TEST_F(settings_file, missing_file_answers_defaults_silently) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(load_settings("sound_volume"), 0.5);
  EXPECT_TRUE(load_settings("sound_cache_max").is_null());
  const auto all = load_settings();
  ASSERT_EQ(all.size(), 23u);
  EXPECT_EQ(all[8], ordered_json::parse(R"([null, 14, "Consolas"])"));
  EXPECT_EQ(all[22], false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(settings_file, values_in_the_file_win_over_defaults_and_unknown_keys_are_answered) {
  put(R"({"sound_volume": 0.8, "sound_cache_max": 64})");
  EXPECT_EQ(load_settings("sound_volume"), 0.8);
  EXPECT_EQ(load_settings("sound_cache_max"), 64);
  EXPECT_EQ(load_settings({"buffer_value", "sound_volume", "nonsense"}),
            (std::vector<ordered_json>{128, 0.8, nullptr}));
  EXPECT_EQ(load_settings(std::vector<std::string>{"sound_status"}),
            (std::vector<ordered_json>{true}));
  EXPECT_EQ(load_settings()[1], 0.8);
}

TEST_F(settings_file, saving_one_key_keeps_every_other_member_and_its_place) {
  put(R"({"sound_cache_max": 64, "sound_volume": 0.8})");
  auto state = state_with_defaults();
  state.settings["sound_status"] = false;
  state.settings["sound_volume"] = 0.1;  // changed in memory only; must not be written
  save_settings(state, "sound_status");
  EXPECT_EQ(on_disk().dump(), R"({"sound_cache_max":64,"sound_volume":0.8,"sound_status":false})");

  save_settings(state);
  const auto file = on_disk();
  EXPECT_EQ(file.begin().key(), "sound_cache_max");
  EXPECT_EQ(file["sound_cache_max"], 64);
  EXPECT_EQ(file["sound_volume"], 0.1);
  EXPECT_EQ(file.size(), 24u);
}

TEST_F(settings_file, saving_a_list_changes_exactly_those_members) {
  save_settings(state_with_defaults());
  const auto before = on_disk();
  auto state = state_with_defaults();
  state.settings["main_pos"] = 310;
  state.settings["sidebar_width"] = 220;
  state.settings["content_pos"] = 99;
  save_settings(state, {"main_pos", "sidebar_width"});
  auto expected = before;
  expected["main_pos"] = 310;
  expected["sidebar_width"] = 220;
  EXPECT_EQ(on_disk().dump(), expected.dump());
}

TEST_F(settings_file, corrupt_file_gives_defaults_with_one_console_line_and_is_replaced_by_a_save) {
  for (const std::string_view text : {R"([1, 2, 3])", "not json at all", R"("text")"}) {
    SCOPED_TRACE(text);
    put(text);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(load_settings("sound_volume"), 0.5);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Settings file is invalid JSON; using defaults.\n");

    auto state = state_with_defaults();
    state.settings["sound_volume"] = 0.3;
    save_settings(state, "sound_volume");
    EXPECT_EQ(on_disk().dump(), R"({"sound_volume":0.3})");
  }
}

TEST_F(settings_file, unreadable_file_reports_the_error_on_the_console) {
  std::filesystem::create_directory(dir_ / "settings.json");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(load_settings("buffer_value"), 128);
  EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("Error reading settings: ", 0), 0u);

  save_settings(state_with_defaults(), "buffer_value");
  const auto log = read_file(dir_ / "errors.txt");
  EXPECT_NE(log.find("\nError saving settings: "), std::string::npos);
  EXPECT_NE(log.find("\nsave_settings\n"), std::string::npos);
}

TEST_F(settings_file, values_written_follow_the_state_with_its_three_special_rules) {
  struct Case {
    const char* key;
    ordered_json field;  // discarded means the state lacks the field
    ordered_json written;
  };
  const ordered_json lacking(ordered_json::value_t::discarded);
  const Case cases[] = {
      {"fast_reader", true, true},
      {"fast_reader", 1, false},
      {"fast_reader", "yes", false},
      {"fast_reader", lacking, false},
      {"sidebar_width", lacking, -1},
      {"input_height", lacking, -1},
      {"fine_volume_steps", lacking, false},
      {"sound_volume", "loud", "loud"},  // values are written as found
      {"not_a_setting", 5, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.field.dump());
    ClientState state;
    if (!c.field.is_discarded()) state.settings[c.key] = c.field;
    save_settings(state, c.key);
    EXPECT_EQ(on_disk()[c.key], c.written);
  }
}

TEST_F(settings_file, start_up_loads_all_values_into_the_state_in_table_order) {
  put(R"({"sound_volume": 0.8, "font_info": [null, 18, "Arial"], "extra": 1})");
  ClientState state;
  state.settings["leftover"] = true;
  apply_loaded_settings(state);
  ASSERT_EQ(state.settings.size(), 23u);
  auto key = state.settings.begin();
  for (const auto& item : DEFAULT_SETTINGS.items()) EXPECT_EQ((key++).key(), item.key());
  EXPECT_EQ(state.settings["sound_volume"], 0.8);
  EXPECT_EQ(state.settings["font_info"][1], 18);
  EXPECT_EQ(state.settings["buffer_value"], 128);
}

TEST_F(settings_file, home_server_host_and_probe_targets_come_from_hand_added_members) {
  EXPECT_EQ(home_server_host(), kDefaultHomeServerHost);
  EXPECT_EQ(internet_probe_targets(), INTERNET_PROBE_TARGETS);
  ASSERT_EQ(INTERNET_PROBE_TARGETS.size(), 6u);

  put(R"({"home_server_host": "moo.test", "internet_probe_targets":
          [["a.test", 443], ["b.test"], [5, 53], ["", 53], ["c.test", 70000], ["d.test", 53.5],
           ["f.test", 0], ["g.test", -1], ["e.test", 53]]})");
  EXPECT_EQ(home_server_host(), "moo.test");
  EXPECT_EQ(internet_probe_targets(), (std::vector<ProbeTarget>{{"a.test", 443}, {"e.test", 53}}));

  // Saves never add them, and keep them when a user did.
  save_settings(state_with_defaults());
  EXPECT_EQ(home_server_host(), "moo.test");
  EXPECT_EQ(internet_probe_targets().size(), 2u);

  put(R"({"home_server_host": 7, "internet_probe_targets": [["b.test"]]})");
  EXPECT_EQ(home_server_host(), kDefaultHomeServerHost);
  EXPECT_EQ(internet_probe_targets(), INTERNET_PROBE_TARGETS);
}

TEST_F(settings_file, output_scrollback_lines_comes_from_a_hand_added_member_within_bounds) {
  EXPECT_EQ(output_scrollback_lines(), kDefaultOutputScrollbackLines);
  const struct {
    const char* value;
    long lines;
  } cases[] = {
      {"50000", 50000},
      {"0", kDefaultOutputScrollbackLines},
      {"-5", kDefaultOutputScrollbackLines},
      {"\"5000\"", kDefaultOutputScrollbackLines},
      {"null", kDefaultOutputScrollbackLines},
      {"10", kMinOutputScrollbackLines},
      {"2500.7", 2500},
      {"1e30", 100'000'000},
  };
  for (const auto& c : cases) {
    put(std::string(R"({"output_scrollback_lines": )") + c.value + "}");
    EXPECT_EQ(output_scrollback_lines(), c.lines) << c.value;
  }
  // A save keeps it.
  put(R"({"output_scrollback_lines": 5000})");
  save_settings(state_with_defaults());
  EXPECT_EQ(output_scrollback_lines(), 5000);
}

TEST_F(settings_file, minimum_contrast_comes_from_a_hand_added_member_within_bounds) {
  EXPECT_EQ(minimum_contrast(), kDefaultMinimumContrast);
  const struct {
    const char* value;
    double ratio;
  } cases[] = {
      {"7", 7.0},     {"3.25", 3.25}, {"1", 1.0},   {"0", 1.0},      {"-3", 1.0},
      {"\"7\"", 4.5}, {"null", 4.5},  {"30", 21.0}, {"1e308", 21.0},
  };
  for (const auto& c : cases) {
    put(std::string(R"({"minimum_contrast": )") + c.value + "}");
    EXPECT_EQ(minimum_contrast(), c.ratio) << c.value;
  }
  put(R"({"minimum_contrast": 7})");
  save_settings(state_with_defaults());
  EXPECT_EQ(minimum_contrast(), 7.0);
}

TEST_F(settings_file, what_updates_may_do_comes_from_hand_added_members) {
  EXPECT_EQ(update_hosts(), std::vector<std::string>{});
  EXPECT_EQ(update_public_keys(), built_in_update_public_keys());
  EXPECT_EQ(update_max_bytes(), kDefaultUpdateMaxBytes);
  EXPECT_EQ(kDefaultUpdateMaxBytes, 512u * 1024 * 1024);

  put(R"({"update_hosts": ["cdn.test", 7, "", "mirror.test"],
          "update_public_keys": ["RWQkey", null], "update_max_bytes": 1048576})");
  EXPECT_EQ(update_hosts(), (std::vector<std::string>{"cdn.test", "mirror.test"}));
  EXPECT_EQ(update_public_keys(), std::vector<std::string>{"RWQkey"});
  EXPECT_EQ(update_max_bytes(), 1048576u);
  // A save keeps them.
  save_settings(state_with_defaults());
  EXPECT_EQ(update_hosts().size(), 2u);
  EXPECT_EQ(update_max_bytes(), 1048576u);

  // An empty list of keys means none, not the built-in ones.
  put(R"({"update_public_keys": [], "update_hosts": "cdn.test"})");
  EXPECT_EQ(update_public_keys(), std::vector<std::string>{});
  EXPECT_EQ(update_hosts(), std::vector<std::string>{});
  const struct {
    const char* value;
    std::uint64_t bytes;
  } sizes[] = {{"0", kDefaultUpdateMaxBytes},
               {"-1", kDefaultUpdateMaxBytes},
               {"\"5\"", kDefaultUpdateMaxBytes},
               {"2048.9", 2048},
               {"18446744073709551615", 18446744073709551615u}};
  for (const auto& c : sizes) {
    put(std::string(R"({"update_max_bytes": )") + c.value + "}");
    EXPECT_EQ(update_max_bytes(), c.bytes) << c.value;
  }
}

TEST_F(settings_file, concurrent_saves_of_different_keys_lose_none_of_them) {
  const char* keys[] = {"main_pos", "content_pos", "sidebar_width", "input_height"};
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      ClientState state = state_with_defaults();
      for (int round = 1; round <= 10; ++round) {
        state.settings[keys[w]] = round * 100 + w;
        save_settings(state, keys[w]);
      }
    });
  }
  for (auto& writer : writers) writer.join();
  const auto file = on_disk();
  for (int w = 0; w < 4; ++w) EXPECT_EQ(file[keys[w]], 1000 + w) << keys[w];
}

}  // namespace
}  // namespace quorinth
