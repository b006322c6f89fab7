#include "core/commands/voiceover_commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorinth {
namespace {

using Json = nlohmann::ordered_json;

class FakeControls final : public VoiceControls {
 public:
  bool set_voice(const std::string& id) override {
    voice = id;
    return accept_voice;
  }
  void set_rate(double v) override { rate = v; }
  void set_pitch(double v) override { pitch = v; }
  void set_volume(double v) override { volume = v; }
  std::vector<SpeechVoice> list_voices() override { return voices; }

  std::vector<SpeechVoice> voices;
  bool accept_voice = true;
  std::optional<std::string> voice;
  std::optional<double> rate, pitch, volume;
};

class FakeHost final : public VoiceOverCommandHost {
 public:
  ClientState& state() override { return state_; }
  VoiceControls* voice_controls() override { return with_controls ? &controls : nullptr; }
  void save_settings(std::string_view key) override { saved.emplace_back(key); }
  void announce_to_screen_reader(const std::string& text, int update_output) override {
    said.emplace_back(text, update_output);
  }
  void message_box(const std::string& message, const std::string& caption) override {
    boxes.emplace_back(message, caption);
  }
  std::optional<std::size_t> choose(const std::vector<std::string>& options) override {
    offered = options;
    return answer;
  }

  Json data() { return state_.settings["voiceover_data"]; }

  ClientState state_;
  FakeControls controls;
  bool with_controls = true;
  std::vector<std::string> saved;
  std::vector<std::pair<std::string, int>> said;
  std::vector<std::pair<std::string, std::string>> boxes;
  std::vector<std::string> offered;
  std::optional<std::size_t> answer;
};

TEST(VoiceOverCommands, each_step_is_clamped_stored_passed_on_saved_and_spoken) {
  const struct {
    void (*command)(VoiceOverCommandHost&);
    Json before;
    std::size_t element;
    double stored;
    const char* said;
  } cases[] = {
      {voiceover_rate_down, Json::array({0, 0.7, 1.0, 1.0}), 1, 0.7 - 0.05, "VoiceOver rate 0.65."},
      {voiceover_rate_up, Json::array({0, 1.0, 1.0, 1.0}), 1, 1.0, "VoiceOver rate 1.00."},
      {voiceover_rate_down, Json::array({0, 0.1, 1.0, 1.0}), 1, 0.1, "VoiceOver rate 0.10."},
      {voiceover_pitch_up, Json::array({0, 0.6, 1.0, 1.0}), 2, 1.0 + 0.05, "VoiceOver pitch 1.05."},
      {voiceover_pitch_up, Json::array({0, 0.6, 2.0, 1.0}), 2, 2.0, "VoiceOver pitch 2.00."},
      {voiceover_pitch_down, Json::array({0, 0.6, 0.5, 1.0}), 2, 0.5, "VoiceOver pitch 0.50."},
      {voiceover_volume_up, Json::array({0, 0.6, 1.0, 0.5}), 3, 0.5 + 0.1, "VoiceOver volume 60%."},
      {voiceover_volume_up, Json::array({0, 0.6, 1.0, 1.0}), 3, 1.0, "VoiceOver volume 100%."},
      // A missing or broken value steps from the default.
      {voiceover_rate_up, Json::array({0}), 1, 0.6 + 0.05, "VoiceOver rate 0.65."},
      {voiceover_volume_down, Json::array({0, 0.6, 1.0, "loud"}), 3, 1.0 - 0.1, "VoiceOver volume 90%."},
  };
  for (const auto& c : cases) {
    FakeHost host;
    host.state_.settings["voiceover_data"] = c.before;
    c.command(host);
    const Json after = host.data();
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[c.element].get<double>(), c.stored) << c.said;
    const std::optional<double> passed =
        c.element == 1 ? host.controls.rate : c.element == 2 ? host.controls.pitch : host.controls.volume;
    EXPECT_EQ(passed, c.stored) << c.said;
    EXPECT_EQ(host.saved, std::vector<std::string>{"voiceover_data"});
    ASSERT_EQ(host.said.size(), 1u);
    EXPECT_EQ(host.said[0], (std::pair<std::string, int>{c.said, 0})) << "spoken, not shown";
  }
}

TEST(VoiceOverCommands, ten_volume_steps_down_from_full_reach_zero_percent_then_zero) {
  FakeHost host;
  host.state_.settings["voiceover_data"] = Json::array({0, 0.6, 1.0, 1.0});
  std::vector<std::string> said;
  for (int i = 0; i < 10; ++i) {
    voiceover_volume_down(host);
    if (i == 2) {
      EXPECT_EQ(host.data()[3].get<double>(), 0.7000000000000001);
    }
  }
  for (const auto& [text, update] : host.said) said.push_back(text);
  EXPECT_EQ(said, (std::vector<std::string>{
                      "VoiceOver volume 90%.", "VoiceOver volume 80%.", "VoiceOver volume 70%.",
                      "VoiceOver volume 60%.", "VoiceOver volume 50%.", "VoiceOver volume 40%.",
                      "VoiceOver volume 30%.", "VoiceOver volume 20%.", "VoiceOver volume 10%.",
                      "VoiceOver volume 0%."}));
  const double tiny = host.data()[3].get<double>();
  EXPECT_GT(tiny, 0.0);
  EXPECT_LT(tiny, 1e-12);
  voiceover_volume_down(host);
  EXPECT_EQ(host.data()[3].get<double>(), 0.0);
  EXPECT_EQ(host.said.back().first, "VoiceOver volume 0%.");
}

TEST(VoiceOverCommands, a_step_without_a_back_end_is_still_stored_and_spoken) {
  FakeHost host;
  host.with_controls = false;
  voiceover_rate_down(host);
  EXPECT_EQ(host.data(), Json::array({nullptr, 0.6 - 0.05, 1.0, 1.0}));
  EXPECT_EQ(host.said.at(0).first, "VoiceOver rate 0.55.");
}

TEST(VoiceOverCommands, switch_voice_offers_name_and_language_and_stores_the_choice) {
  FakeHost host;
  host.controls.voices = {{"Ava", "voice.ava", "en-US"}, {"Yuna", "voice.yuna", "ko-KR"}};
  host.controls.accept_voice = false;  // kept all the same
  host.state_.settings["voiceover_data"] = Json::array({0, 0.8});
  host.answer = 2;
  switch_voice(host);
  EXPECT_EQ(host.offered, (std::vector<std::string>{"Ava (en-US)", "Yuna (ko-KR)"}));
  EXPECT_EQ(host.controls.voice, "voice.yuna");
  EXPECT_EQ(host.data(), Json::array({"voice.yuna", 0.8, 1.0, 1.0}));
  EXPECT_EQ(host.saved, std::vector<std::string>{"voiceover_data"});
  EXPECT_TRUE(host.said.empty());
}

TEST(VoiceOverCommands, no_voices_shows_the_box_and_a_cancel_says_invalid_selection) {
  FakeHost none;
  switch_voice(none);
  EXPECT_EQ(none.boxes, (std::vector<std::pair<std::string, std::string>>{
                            {"No voices were found.", "Speech"}}));
  EXPECT_TRUE(none.offered.empty());
  EXPECT_TRUE(none.saved.empty());

  FakeHost cancelled;
  cancelled.controls.voices = {{"Ava", "voice.ava", "en-US"}};
  switch_voice(cancelled);
  EXPECT_EQ(cancelled.said, (std::vector<std::pair<std::string, int>>{{"Invalid selection.", 1}}));
  EXPECT_FALSE(cancelled.controls.voice);
  EXPECT_TRUE(cancelled.saved.empty());
}

}  // namespace
}  // namespace quorinth
