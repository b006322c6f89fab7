#pragma once
// The player's macOS speech commands: voice, rate, pitch and volume of the system synthesiser
// ("VoiceOver Settings" in the Accessibility menu). Each stores the new value in
// `voiceover_data`, hands it to the back end, saves the setting and says the value.
// Interface thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/client_state.h"
#include "core/speech/voice_controls.h"

namespace quorinth {

class VoiceOverCommandHost {
 public:
  virtual ~VoiceOverCommandHost() = default;
  virtual ClientState& state() = 0;
  // The back end's voice settings; nullptr while there is no back end or it has none.
  virtual VoiceControls* voice_controls() = 0;
  virtual void save_settings(std::string_view key) = 0;
  virtual void announce_to_screen_reader(const std::string& text, int update_output) = 0;
  // A message box with an information icon and an OK button.
  virtual void message_box(const std::string& message, const std::string& caption) = 0;
  // The accessible choice menu with its default prompt: the 1-based position of the choice,
  // nothing when the player cancelled.
  virtual std::optional<std::size_t> choose(const std::vector<std::string>& options) = 0;
};

void voiceover_rate_down(VoiceOverCommandHost& host);
void voiceover_rate_up(VoiceOverCommandHost& host);
void voiceover_pitch_down(VoiceOverCommandHost& host);
void voiceover_pitch_up(VoiceOverCommandHost& host);
void voiceover_volume_down(VoiceOverCommandHost& host);
void voiceover_volume_up(VoiceOverCommandHost& host);

// The identifier of the voice the player chose from the back end's voices; nothing when there
// are none (after the "No voices were found." box) or the player cancelled.
std::optional<std::string> choose_voice(VoiceOverCommandHost& host);
// "Switch Voice": a chosen voice goes to the back end and into `voiceover_data`.
void switch_voice(VoiceOverCommandHost& host);

}  // namespace quorinth
