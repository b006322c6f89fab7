#include "core/speech/voiceover_settings.h"

#include <stdexcept>
#include <string>

#include "core/logs/error_log.h"
#include "core/speech/voice_controls.h"
#include "core/text/text_lines.h"

namespace quorinth {

const nlohmann::ordered_json& voiceover_defaults() {
  static const nlohmann::ordered_json defaults = nlohmann::ordered_json::array({nullptr, 0.6, 1.0, 1.0});
  return defaults;
}

nlohmann::ordered_json complete_voiceover_data(const nlohmann::ordered_json& stored) {
  const auto& defaults = voiceover_defaults();
  if (!stored.is_array()) return defaults;
  nlohmann::ordered_json completed = stored;
  for (std::size_t k = completed.size(); k < defaults.size(); ++k) completed.push_back(defaults[k]);
  return completed;
}

nlohmann::ordered_json& completed_voiceover_data(ClientState& state) {
  auto& data = state.settings["voiceover_data"];
  data = complete_voiceover_data(data);
  return data;
}

void _apply_voiceover_settings(ClientState& state, std::string_view platform_kind,
                               const std::function<std::shared_ptr<SpeechBackend>()>& backend) {
  if (platform_kind.find("mac") == std::string_view::npos) return;
  try {
    const auto reader = backend ? backend() : nullptr;
    if (!reader) return;
    const auto data = completed_voiceover_data(state);
    VoiceControls* controls = reader->voice_controls();
    if (!controls) return;
    if (data[0].is_string() && !is_blank(data[0].get<std::string>())) {
      controls->set_voice(data[0].get<std::string>());
    }
    const auto number = [&data](std::size_t k, const char* name) -> std::optional<double> {
      if (data[k].is_null()) return std::nullopt;
      if (!data[k].is_number()) throw std::invalid_argument(std::string(name) + " is not a number");
      return data[k].get<double>();
    };
    if (const auto rate = number(1, "rate")) controls->set_rate(*rate);
    if (const auto pitch = number(2, "pitch")) controls->set_pitch(*pitch);
    if (const auto volume = number(3, "volume")) controls->set_volume(*volume);
  } catch (const std::exception& e) {
    log_client_error(std::string("VoiceOver settings apply failed: ") + e.what(),
                     "_apply_voiceover_settings");
  }
}

}  // namespace quorinth
