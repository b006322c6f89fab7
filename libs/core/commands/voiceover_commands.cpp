#include "core/commands/voiceover_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "core/logs/error_log.h"
#include "core/speech/voiceover_settings.h"

namespace quorinth {
namespace {

enum class Setting { rate = 1, pitch = 2, volume = 3 };

std::string two_decimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::string announcement(Setting setting, double value) {
  switch (setting) {
    case Setting::rate:
      return "VoiceOver rate " + two_decimals(value) + ".";
    case Setting::pitch:
      return "VoiceOver pitch " + two_decimals(value) + ".";
    case Setting::volume:
      // Halves to even, as the percentages of the other volume commands.
      return "VoiceOver volume " +
             std::to_string(static_cast<long long>(std::nearbyint(value * 100.0))) + "%.";
  }
  return {};
}

// The stored value moved by `step` and clamped; the exact result is stored, only the
// announcement is rounded.
void step_setting(VoiceOverCommandHost& host, Setting setting, double step, double low,
                  double high, const char* source) {
  try {
    auto& data = completed_voiceover_data(host.state());
    const auto k = static_cast<std::size_t>(setting);
    const double stored =
        data[k].is_number() ? data[k].get<double>() : voiceover_defaults()[k].get<double>();
    const double value = std::clamp(stored + step, low, high);
    data[k] = value;
    if (VoiceControls* controls = host.voice_controls()) {
      switch (setting) {
        case Setting::rate:
          controls->set_rate(value);
          break;
        case Setting::pitch:
          controls->set_pitch(value);
          break;
        case Setting::volume:
          controls->set_volume(value);
          break;
      }
    }
    host.save_settings("voiceover_data");
    host.announce_to_screen_reader(announcement(setting, value), 0);
  } catch (const std::exception& e) {
    log_client_error(std::string("VoiceOver setting failed: ") + e.what(), source);
  }
}

}  // namespace

void voiceover_rate_down(VoiceOverCommandHost& host) {
  step_setting(host, Setting::rate, -0.05, 0.1, 1.0, "voiceover_rate_down");
}
void voiceover_rate_up(VoiceOverCommandHost& host) {
  step_setting(host, Setting::rate, 0.05, 0.1, 1.0, "voiceover_rate_up");
}
void voiceover_pitch_down(VoiceOverCommandHost& host) {
  step_setting(host, Setting::pitch, -0.05, 0.5, 2.0, "voiceover_pitch_down");
}
void voiceover_pitch_up(VoiceOverCommandHost& host) {
  step_setting(host, Setting::pitch, 0.05, 0.5, 2.0, "voiceover_pitch_up");
}
void voiceover_volume_down(VoiceOverCommandHost& host) {
  step_setting(host, Setting::volume, -0.1, 0.0, 1.0, "voiceover_volume_down");
}
void voiceover_volume_up(VoiceOverCommandHost& host) {
  step_setting(host, Setting::volume, 0.1, 0.0, 1.0, "voiceover_volume_up");
}

std::optional<std::string> choose_voice(VoiceOverCommandHost& host) {
  VoiceControls* controls = host.voice_controls();
  const std::vector<SpeechVoice> voices = controls ? controls->list_voices() : std::vector<SpeechVoice>{};
  if (voices.empty()) {
    host.message_box("No voices were found.", "Speech");
    return std::nullopt;
  }
  std::vector<std::string> options;
  options.reserve(voices.size());
  for (const auto& voice : voices) options.push_back(voice.name + " (" + voice.language + ")");
  const auto chosen = host.choose(options);
  if (!chosen || *chosen < 1 || *chosen > voices.size()) {
    host.announce_to_screen_reader("Invalid selection.", 1);
    return std::nullopt;
  }
  return voices[*chosen - 1].id;
}

void switch_voice(VoiceOverCommandHost& host) {
  try {
    const auto voice = choose_voice(host);
    if (!voice) return;
    if (VoiceControls* controls = host.voice_controls()) controls->set_voice(*voice);
    // Kept even when the back end refused it: the voice may come back, and the utterance falls
    // back to the system voice meanwhile.
    completed_voiceover_data(host.state())[0] = *voice;
    host.save_settings("voiceover_data");
  } catch (const std::exception& e) {
    log_client_error(std::string("Switching the voice failed: ") + e.what(), "switch_voice");
  }
}

}  // namespace quorinth
