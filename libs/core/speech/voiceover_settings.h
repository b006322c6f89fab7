#pragma once
// The setting `voiceover_data`, [voice identifier, rate, pitch, volume], and how it reaches the
// macOS speech back end. Interface thread.

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/app/client_state.h"
#include "core/speech/speech_backend.h"

namespace quorinth {

// [null, 0.6, 1.0, 1.0]: the application's own defaults, which complete a shorter list.
const nlohmann::ordered_json& voiceover_defaults();

// A list of at least four: a shorter one completed element by element from the defaults,
// extra elements kept; anything but a list gives the defaults.
nlohmann::ordered_json complete_voiceover_data(const nlohmann::ordered_json& stored);

// The state's `voiceover_data`, completed and stored back.
nlohmann::ordered_json& completed_voiceover_data(ClientState& state);

// Only on macOS: completes the setting and hands voice, rate, pitch and volume to the back end
// that `backend` gives (making it when missing; nothing: nothing happens). A voice is set only
// when the identifier is a non-blank text; null values are left alone.
void _apply_voiceover_settings(ClientState& state, std::string_view platform_kind,
                               const std::function<std::shared_ptr<SpeechBackend>()>& backend);

}  // namespace quorinth
