/*
 * Covers the JSON layer in three parts: the exact text of a formatted document, the atomic
 * replacement of a file, and the reading of an object with a status for each outcome. The write
 * tests count folder entries afterwards, which shows a leftover temporary file whatever its name.
 */
#include "core/storage/json_file.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace quorinth {
namespace {

using nlohmann::ordered_json;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(json_document, is_indented_by_four_with_ascii_escapes_and_shortest_floats) {
  ordered_json doc = ordered_json::object();
  // The four bytes F0 9F 8E B5 are U+1F3B5, which does not fit in 16 bits and so comes out as the
  // pair d83c dfb5. 7F is ASCII, yet it is escaped too.
  doc["text"] = "caf\xC3\xA9 \xF0\x9F\x8E\xB5 \"q\"\t\x7F";
  doc["floats"] = {1.0, 0.1, 0.05, 0.6, -0.0, 1e-7, 2.5e20};
  doc["empty_list"] = ordered_json::array();
  doc["empty_object"] = ordered_json::object();
  doc["nested"] = {{"a", 1}};
  EXPECT_EQ(format_json_document(doc), R"({
    "text": "caf\u00e9 \ud83c\udfb5 \"q\"\t\u007f",
    "floats": [
        1.0,
        0.1,
        0.05,
        0.6,
        -0.0,
        1e-07,
        2.5e+20
    ],
    "empty_list": [],
    "empty_object": {},
    "nested": {
        "a": 1
    }
})");
}

TEST(json_document, replaces_invalid_utf8_instead_of_failing) {
  // The literal is split because "\xFF" followed directly by b would read b as another hex digit.
  // FF and the unfinished C3 each become one U+FFFD.
  const ordered_json doc = {{"bad", std::string("a\xFF"
                                                "b\xC3")}};
  EXPECT_EQ(format_json_document(doc), "{\n    \"bad\": \"a\\ufffdb\\ufffd\"\n}");
}

TEST(json_document, floats_read_back_to_the_same_value) {
  // 1.0 / 3.0 and 0.6000000000000001 need 16 or more digits, so rounding to fewer would change
  // them.
  for (const double value : {0.1, 0.05, 1.0 / 3.0, 0.6000000000000001, 123456.789}) {
    const ordered_json doc = {{"v", value}};
    EXPECT_EQ(ordered_json::parse(format_json_document(doc))["v"].get<double>(), value);
  }
}

TEST(json_atomic_write, creates_the_folder_replaces_the_file_and_leaves_no_temporary) {
  TempDir dir;
  const auto target = dir / "sub" / "data.json";
  std::string error;
  ASSERT_TRUE(write_json_atomically(target, {{"a", 1}}, error)) << error;
  ASSERT_TRUE(write_json_atomically(target, {{"b", 2}}, error)) << error;
  EXPECT_EQ(read_file(target), "{\n    \"b\": 2\n}");
  // The one entry is data.json itself; a second would be a temporary file left by either write.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "sub"), {}), 1);
}

TEST(json_atomic_write, failing_rename_reports_and_removes_the_temporary) {
  TempDir dir;
  const auto target = dir / "data.json";
  std::filesystem::create_directories(target /
                                      "occupied");  // a non-empty folder cannot be replaced
  std::string error;
  EXPECT_FALSE(write_json_atomically(target, {{"a", 1}}, error));
  EXPECT_NE(error.find("data.json"), std::string::npos);
  // The single entry left is the folder named data.json, still in place after the refused rename.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(json_object_read, tells_missing_invalid_failed_and_ok_apart) {
  TempDir dir;
  write_file(dir / "array.json", "[1]");
  write_file(dir / "broken.json", "{\"a\": ");
  write_file(dir / "good.json", "{\"z\": 1, \"a\": 2}");
  std::filesystem::create_directory(dir / "folder.json");
  using Status = JsonObjectRead::Status;
  const std::pair<const char*, Status> cases[] = {
      {"none.json", Status::missing},   {"array.json", Status::invalid},
      {"broken.json", Status::invalid}, {"folder.json", Status::failed},
      {"good.json", Status::ok},
  };
  for (const auto& [name, status] : cases) {
    SCOPED_TRACE(name);
    const auto read = read_json_object(dir / name);
    EXPECT_EQ(read.status, status);
    EXPECT_TRUE(read.object.is_object());
    // Error text accompanies a failed read alone. Missing and invalid files are told by status,
    // and all of them still answer an object that callers can use.
    EXPECT_EQ(read.error.empty(), status != Status::failed);
  }
  // Keys keep the order of the file, z before a, rather than being sorted.
  EXPECT_EQ(read_json_object(dir / "good.json").object.dump(), R"({"z":1,"a":2})");
}

}  // namespace
}  // namespace quorinth
