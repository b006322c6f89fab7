/*
 * Checks on a hand-driven clock that repeated key presses stop speech once, and which platforms
 * watch the key in the window.
 */
#include "core/speech/control_key_stop.h"

#include <gtest/gtest.h>

#include "manual_clock.h"

namespace quorinth {
namespace {

TEST(ControlKeyStop, PressesWithinAFractionOfASecondCountOnce) {
  testing::ManualClock clock;
  ControlKeyStop stop(clock);
  EXPECT_TRUE(stop.press());
  clock.advance(0.1);
  EXPECT_FALSE(stop.press()) << "a repeat of the held key";
  clock.advance(0.06);
  // The window runs from the accepted press; the refused one at 0.1 s does not extend it.
  EXPECT_TRUE(stop.press()) << "0.16 s after the last stop";
  EXPECT_FALSE(stop.press());
}

TEST(ControlKeyStop, WatchedInTheWindowOnLinuxOnly) {
  EXPECT_TRUE(control_key_stops_speech_in_window("other_linux_x86_64"));
  EXPECT_FALSE(control_key_stops_speech_in_window("windows"));
  EXPECT_FALSE(control_key_stops_speech_in_window("mac_apple_silicon"));
}

}  // namespace
}  // namespace quorinth
