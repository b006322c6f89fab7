#pragma once
// The output pane in a test: keeps the text and every call that matters to the reader's
// position, and can be told to fail.

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/output/output_view.h"

namespace quorinth::testing {

class FakeOutputView final : public OutputView {
 public:
  struct Append {
    std::string text;
    StyleKey style;
    int freeze_depth;
  };

  bool has_focus() const override { return focused; }
  TextRange selection() const override { return selected; }
  void set_selection(TextRange range) override {
    selected = range;
    calls.push_back("set_selection");
  }
  long insertion_point() const override { return insertion; }
  void set_insertion_point(long position) override {
    insertion = position;
    calls.push_back("set_insertion_point " + std::to_string(position));
  }
  long last_position() const override { return static_cast<long>(text.size()); }
  void show_position(long position) override {
    calls.push_back("show_position " + std::to_string(position));
  }
  int scroll_position() const override { return scroll; }
  void set_scroll_position(int position) override {
    scroll = position;
    calls.push_back("set_scroll_position " + std::to_string(position));
  }
  void scroll_lines(int lines) override {
    calls.push_back("scroll_lines " + std::to_string(lines));
  }
  void freeze() override { ++freeze_depth; }
  void thaw() override {
    --freeze_depth;
    ++thaws;
  }
  StyleKey style_key(const TextStyle& style) const override {
    return make_style_key(style, GroundInfo{}, FontInfo{});
  }
  void set_default_style(const StyleKey& key) override { default_style = key; }
  void append_text(std::string_view utf8) override {
    if (fail_appends) throw std::runtime_error("append refused");
    appends.push_back(Append{std::string(utf8), default_style, freeze_depth});
    text += utf8;
  }
  long line_count() const override {
    return static_cast<long>(std::count(text.begin(), text.end(), '\n')) + 1;
  }
  // Positions here are bytes, as last_position counts them.
  long remove_leading_lines(long lines) override {
    std::size_t cut = 0;
    for (long line = 0; line < lines && cut < text.size(); ++line) {
      const auto end = text.find('\n', cut);
      cut = end == std::string::npos ? text.size() : end + 1;
    }
    text.erase(0, cut);
    calls.push_back("remove_leading_lines " + std::to_string(lines));
    return static_cast<long>(cut);
  }

  std::string text;
  std::vector<Append> appends;
  std::vector<std::string> calls;
  StyleKey default_style = make_style_key(TextStyle{}, GroundInfo{}, FontInfo{});
  bool focused = false;
  TextRange selected;
  long insertion = 0;
  int scroll = 0;
  int freeze_depth = 0;
  int thaws = 0;
  bool fail_appends = false;
};

}  // namespace quorinth::testing
