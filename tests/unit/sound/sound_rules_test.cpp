/*
 * Checks the rules that decide how loud a sound is, whether it is silenced and what stays cached,
 * without opening an audio device. Most of it is plain calls on values, while the offsets test
 * rewrites a real file and reads it after each change. The cache holds ints here, so a returned
 * number tells which entry left.
 */
#include "core/sound/sound_rules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace quorinth {
namespace {

using nlohmann::json;

TEST(sound_rules, the_channel_volume_adds_the_offset_and_stays_within_range) {
  struct Case {
    json base;
    json factor;
    int offset;
    double volume;
  };
  // The factor scales the base before the offset is added: 0.8 * 0.5 + 0.1 = 0.5. A base or factor
  // that is no number counts as 1.0.
  const std::vector<Case> cases = {
      {0.5, 1.0, 20, 0.7},   {0.5, 1.0, -80, 0.0},   {1.0, 1.0, 30, 1.0},
      {"loud", 1.0, 0, 1.0}, {0.5, nullptr, 0, 0.5}, {0.8, 0.5, 10, 0.5},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(channel_volume(c.base, c.factor, c.offset), c.volume, 1e-9) << c.base.dump();
  }
}

TEST(sound_rules, categories_and_capacity_follow_their_settings) {
  EXPECT_TRUE(silenced_by_category("/app/sounds/socials/laugh.ogg", false, true));
  EXPECT_FALSE(silenced_by_category("/app/sounds/socials/laugh.ogg", true, false));
  EXPECT_TRUE(silenced_by_category("/app/sounds/roundtime/tick.ogg", true, false));
  // The test is on the path as the platform normalised it: a capital S is another folder here.
  EXPECT_FALSE(silenced_by_category("/app/sounds/Socials/laugh.ogg", false, true));
  // The key for Windows folds letter case, so the same folder matches after all.
  EXPECT_TRUE(silenced_by_category(sound_cache_key("C:/app/Sounds/Socials/laugh.ogg", "windows"),
                                   false, true));

  // Stricter than chunk_size_setting: a numeric string or a fraction is not converted but replaced
  // by the default.
  for (const json& value : {json(0), json(""), json("12"), json(nullptr), json(-3), json(2.5)}) {
    EXPECT_EQ(sound_cache_capacity(value), 128u) << value.dump();
  }
  EXPECT_EQ(sound_cache_capacity(2), 2u);
}

TEST(sound_rules, the_cache_drops_the_least_recently_used_sound) {
  LruSoundCache<int> cache(2);
  EXPECT_FALSE(cache.put("a", 1));
  EXPECT_FALSE(cache.put("b", 2));
  EXPECT_EQ(cache.get("a"), 1);
  // The get("a") above refreshed that entry; without it "a" would be dropped.
  EXPECT_EQ(cache.put("c", 3), 2) << "b was used least recently";
  EXPECT_FALSE(cache.get("b"));
  EXPECT_EQ(cache.get("a"), 1);
  EXPECT_EQ(cache.get("c"), 3);
  EXPECT_EQ(cache.put("c", 4), 3) << "a replaced chunk is handed back too";
  EXPECT_EQ(cache.clear().size(), 2u);
  EXPECT_EQ(cache.size(), 0u);
}

TEST(sound_rules, offsets_follow_the_file_as_it_changes) {
  testing::TempDir dir;
  const auto file = dir.path() / "offsets.json";
  SoundOffsets offsets(file);
  EXPECT_EQ(offsets.get_sound_offset("sounds/misc/door.ogg"), 0) << "no file";

  testing::write_file(file, R"({"door": 20, "bell": "loud"})");
  EXPECT_EQ(offsets.get_sound_offset("sounds/misc/door.ogg"), 20);
  EXPECT_EQ(offsets.get_sound_offset("sounds/other/door.wav"), 20) << "one offset per name";
  EXPECT_EQ(offsets.get_sound_offset("sounds/misc/bell.ogg"), 0);

  // Moves the time stamp on after each write, so that a rewrite within the same clock tick still
  // counts as a change.
  const auto bump = [&file] {
    std::filesystem::last_write_time(
        file, std::filesystem::last_write_time(file) + std::chrono::seconds(1));
  };
  // The closing brace is missing, so the file does not parse and the earlier 20 no longer applies.
  testing::write_file(file, R"({"door": -30)");
  bump();
  EXPECT_EQ(offsets.get_sound_offset("door.ogg"), 0) << "half written: tried again later";
  testing::write_file(file, R"({"door": -30})");
  bump();
  EXPECT_EQ(offsets.get_sound_offset("door.ogg"), -30);
  // Valid JSON, but a list has no names to look up.
  testing::write_file(file, "[1, 2]");
  bump();
  EXPECT_EQ(offsets.get_sound_offset("door.ogg"), 0);
  std::filesystem::remove(file);
  EXPECT_EQ(offsets.get_sound_offset("door.ogg"), 0);
}

}  // namespace
}  // namespace quorinth
