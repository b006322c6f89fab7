#include "core/app/utf8_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "temp_dir.h"

namespace quorinth {
namespace {

namespace fs = std::filesystem;

// Accents, CJK, an emoji (outside the Basic Multilingual Plane, so a surrogate pair on
// Windows) and a plain name.
const std::vector<std::string> NAMES = {"Caf\xC3\xA9", "\xE6\x9D\xB1\xE4\xBA\xAC",
                                        "dice \xF0\x9F\x8E\xB2", "Main"};

TEST(utf8_path, a_file_named_from_text_is_listed_back_as_the_same_text) {
  testing::TempDir dir;
  for (const auto& name : NAMES) {
    const fs::path file = dir.path() / path_from_utf8(name + ".txt");
    EXPECT_EQ(path_to_utf8(file.filename()), name + ".txt");
    std::ofstream(file, std::ios::binary) << name;
    ASSERT_TRUE(fs::exists(file)) << name;
  }
  std::vector<std::string> listed;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    listed.push_back(path_to_utf8(entry.path().stem()));
    std::ifstream in(entry.path(), std::ios::binary);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, listed.back()) << "the file opens under the name it was listed by";
  }
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expected = NAMES;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
}

TEST(utf8_path, separators_and_empty_text_keep_their_meaning) {
  EXPECT_EQ(path_from_utf8(""), fs::path());
  EXPECT_EQ(path_to_utf8(fs::path()), "");
  const fs::path nested = path_from_utf8("logs/Caf\xC3\xA9/2024");
  EXPECT_EQ(path_to_utf8(nested.filename()), "2024");
  EXPECT_EQ(path_to_utf8(nested.parent_path().filename()), "Caf\xC3\xA9");
}

}  // namespace
}  // namespace quorinth
