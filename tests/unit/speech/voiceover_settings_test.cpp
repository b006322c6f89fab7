#include "core/speech/voiceover_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/speech/voice_controls.h"
#include "error_log_capture.h"

namespace quorinth {
namespace {

using Json = nlohmann::ordered_json;

// A back end that records the voice settings it is given.
class RecordingVoiceBackend final : public SpeechBackend, public VoiceControls {
 public:
  bool speak(const std::string&, bool) override { return true; }
  void stop() override {}
  VoiceControls* voice_controls() override { return this; }
  bool set_voice(const std::string& id) override {
    calls.push_back("voice " + id);
    return true;
  }
  void set_rate(double v) override { calls.push_back("rate " + std::to_string(v)); }
  void set_pitch(double v) override { calls.push_back("pitch " + std::to_string(v)); }
  void set_volume(double v) override { calls.push_back("volume " + std::to_string(v)); }
  std::vector<SpeechVoice> list_voices() override { return {}; }
  std::vector<std::string> calls;
};

TEST(VoiceOverData, a_short_or_wrong_value_is_completed_from_the_defaults) {
  const struct {
    Json stored;
    Json completed;
  } cases[] = {
      {Json::array({0}), Json::array({0, 0.6, 1.0, 1.0})},
      {Json::array(), Json::array({nullptr, 0.6, 1.0, 1.0})},
      {Json::array({"v", 0.4}), Json::array({"v", 0.4, 1.0, 1.0})},
      {Json::array({"v", 0.4, 1.5, 0.2, "extra"}), Json::array({"v", 0.4, 1.5, 0.2, "extra"})},
      {Json("not a list"), Json::array({nullptr, 0.6, 1.0, 1.0})},
      {Json(), Json::array({nullptr, 0.6, 1.0, 1.0})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(complete_voiceover_data(c.stored), c.completed) << c.stored.dump();
  }
}

TEST(VoiceOverData, applying_hands_each_set_value_to_the_back_end_and_stores_the_completion) {
  const struct {
    Json stored;
    std::vector<std::string> calls;
  } cases[] = {
      {Json::array({"com.apple.voice.Ava", 0.5, 1.2, 0.3}),
       {"voice com.apple.voice.Ava", "rate 0.500000", "pitch 1.200000", "volume 0.300000"}},
      {Json::array({0}), {"rate 0.600000", "pitch 1.000000", "volume 1.000000"}},
      {Json::array({"  ", nullptr, 1.0, nullptr}), {"pitch 1.000000"}},
  };
  for (const auto& c : cases) {
    ClientState state;
    state.settings["voiceover_data"] = c.stored;
    auto backend = std::make_shared<RecordingVoiceBackend>();
    _apply_voiceover_settings(state, "mac_intel", [&] { return backend; });
    EXPECT_EQ(backend->calls, c.calls) << c.stored.dump();
    EXPECT_EQ(state.settings["voiceover_data"], complete_voiceover_data(c.stored));
  }
}

TEST(VoiceOverData, applying_does_nothing_off_macos_or_without_a_back_end) {
  ClientState state;
  int made = 0;
  _apply_voiceover_settings(state, "windows", [&] {
    ++made;
    return std::make_shared<RecordingVoiceBackend>();
  });
  EXPECT_EQ(made, 0);
  EXPECT_FALSE(state.settings.contains("voiceover_data"));
  _apply_voiceover_settings(state, "mac_apple_silicon", [] { return nullptr; });
  EXPECT_FALSE(state.settings.contains("voiceover_data"));
}

TEST(VoiceOverData, a_value_that_is_no_number_is_logged_and_stops_the_rest) {
  testing::ErrorLogCapture errors;
  ClientState state;
  state.settings["voiceover_data"] = Json::array({"v", "fast", 1.0, 1.0});
  auto backend = std::make_shared<RecordingVoiceBackend>();
  _apply_voiceover_settings(state, "mac_intel", [&] { return backend; });
  EXPECT_EQ(backend->calls, std::vector<std::string>{"voice v"});
  EXPECT_EQ(errors.count("VoiceOver settings apply failed: rate is not a number"), 1u);
  EXPECT_EQ(errors.count("_apply_voiceover_settings"), 1u);
}

}  // namespace
}  // namespace quorinth
