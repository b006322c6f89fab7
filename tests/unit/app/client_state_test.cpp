#include "core/app/client_state.h"

#include <gtest/gtest.h>

namespace quorinth {
namespace {

TEST(window_title, is_the_game_alone_when_the_session_name_is_blank) {
  EXPECT_EQ(window_title("Home", "Quorinth"), "Home Quorinth");
  EXPECT_EQ(window_title("", "Quorinth"), "Quorinth");
  EXPECT_EQ(window_title("   ", "Quorinth"), "Quorinth");
}

TEST(client_values, answer_truth_of_fields_and_fall_back_to_the_default) {
  ClientState state;
  register_client_state(&state);
  EXPECT_FALSE(get_client_value("dnd_mode", false));
  EXPECT_FALSE(get_client_value("current_port"));
  set_client_value("current_port", 7777);
  EXPECT_TRUE(get_client_value("current_port"));
  EXPECT_EQ(state.current_port, 7777);
  EXPECT_TRUE(get_client_value("never_set", true));
  set_client_value("never_set", false);
  EXPECT_FALSE(get_client_value("never_set", true));
  state.settings["auto_update"] = true;
  EXPECT_TRUE(get_client_value("auto_update"));
  register_client_state(nullptr);
  EXPECT_TRUE(get_client_value("auto_update", true));
}

}  // namespace
}  // namespace quorinth
