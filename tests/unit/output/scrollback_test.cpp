#include "core/output/scrollback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "core/output/output_pipeline.h"
#include "fake_interface_thread.h"
#include "fake_output_view.h"

namespace quorinth {
namespace {

TEST(scrollback, trims_only_past_the_limit_and_then_frees_a_tenth_of_it) {
  const struct {
    long lines, limit, trimmed;
  } cases[] = {
      {1000, 1000, 0},      // at the limit: nothing yet
      {1001, 1000, 101},    // one past: back to nine tenths
      {1500, 1000, 600},    // a large update at once: still nine tenths remain
      {200001, 200000, 20001},
      {5, 0, 0},            // no limit
      {12, 9, 4},           // a tenth of a small limit rounds down, but never to nothing
      {10, 5, 6},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lines_to_trim(c.lines, c.limit), c.trimmed) << c.lines << " of " << c.limit;
  }
}

TEST(scrollback, positions_move_back_with_their_text_and_ranges_are_clipped) {
  EXPECT_EQ(shifted_after_trim(150, 100), 50);
  EXPECT_EQ(shifted_after_trim(100, 100), 0);
  EXPECT_EQ(shifted_after_trim(40, 100), 0);
  EXPECT_EQ(shifted_after_trim(TextRange{120, 130}, 100), (TextRange{20, 30}));
  EXPECT_EQ(shifted_after_trim(TextRange{80, 130}, 100), (TextRange{0, 30}));  // partly gone
  EXPECT_TRUE(shifted_after_trim(TextRange{10, 90}, 100).empty());          // wholly gone
}

std::string numbered_lines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

struct trimmed_pane : ::testing::Test {
  void SetUp() override {
    pipeline.set_scrollback_lines(1000);
    pipeline.attach_view(&view);
  }
  void show(const std::string& text) {
    pipeline.update_output(text);
    ui.advance_ms(OutputPipeline::FLUSH_DELAY_MS);
    ui.run_all_posted();
  }

  ClientState state;
  testing::FakeInterfaceThread ui;
  std::atomic<bool> closing{false};
  testing::FakeOutputView view;
  std::vector<long> trims;
  OutputPipeline pipeline{state, ui, closing,
                          OutputPipeline::Hooks{
                              .is_focused = [] { return true; },
                              .output_trimmed = [this](long removed) { trims.push_back(removed); },
                          }};
};

TEST_F(trimmed_pane, the_oldest_lines_leave_in_one_step_and_the_selection_stays_on_its_text) {
  show(numbered_lines(1, 999));
  EXPECT_TRUE(trims.empty());  // 999 lines and the empty one after them: at the limit
  ASSERT_EQ(view.text.find("line 1\n"), 0u);

  // The reader selected "line 950" and keeps reading while text arrives.
  const long at = static_cast<long>(view.text.find("line 950\n"));
  view.selected = {at, at + 8};
  view.focused = true;
  show(numbered_lines(1000, 1050));

  ASSERT_EQ(trims.size(), 1u);
  EXPECT_EQ(view.text.find("line 152\n"), 0u);  // 1,051 lines, 900 of them stay
  EXPECT_EQ(view.line_count(), 900);
  const long now = static_cast<long>(view.text.find("line 950\n"));
  EXPECT_EQ(trims[0], at - now);
  EXPECT_EQ(view.selected, (TextRange{now, now + 8}));

  // The next hundred lines fit again: no trim at every update.
  show(numbered_lines(1051, 1150));
  EXPECT_EQ(trims.size(), 1u);
  show(numbered_lines(1151, 1151));
  EXPECT_EQ(trims.size(), 2u);
}

TEST_F(trimmed_pane, a_caret_moves_back_with_its_text_or_to_the_start_when_its_line_left) {
  show(numbered_lines(1, 990));
  view.focused = true;
  view.insertion = 5;
  show(numbered_lines(991, 1020));
  ASSERT_EQ(trims.size(), 1u);
  EXPECT_EQ(view.insertion, 0);

  view.insertion = static_cast<long>(view.text.find("line 985"));
  const long before = view.insertion;
  show(numbered_lines(1021, 1130));
  ASSERT_EQ(trims.size(), 2u);
  EXPECT_EQ(view.insertion, before - trims[1]);
  EXPECT_EQ(view.text.substr(static_cast<std::size_t>(view.insertion), 8), "line 985");
}

}  // namespace
}  // namespace quorinth
