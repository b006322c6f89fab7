#pragma once
// The rules of the dialog that collects a new session: the presets that fill in a known game
// world, which preset a set of typed details amounts to, and the checks made on OK. Pure
// functions; the dialog only shows their answers.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorinth {

struct GamePreset {
  std::string game_name;
  std::string host;
  std::string default_port;
  std::string tls_port;
};

// Preset name to its values: the home world, reached at the configured home server host.
using GamePresets = std::map<std::string, GamePreset>;
GamePresets game_presets(std::string_view home_server_host);

inline constexpr std::string_view CUSTOM_PRESET = "Custom";
inline constexpr std::string_view HOME_PRESET = "Quorinth";

// The preset names in sorted order, then "Custom".
std::vector<std::string> preset_choices(const GamePresets& presets);
// "Quorinth" when that preset exists, otherwise "Custom".
std::string initial_preset(const GamePresets& presets);

// The preset that all four fields amount to (game name and host compared without letter case
// or surrounding blanks, ports as trimmed text), or nothing when a field is empty or none fits.
std::optional<std::string> matching_preset(const GamePresets& presets, std::string_view game_name,
                                           std::string_view host, std::string_view default_port,
                                           std::string_view tls_port);

// Choosing from the preset list, as the player walks it with the arrows: a preset fills the
// four world fields with its values; "Custom" brings back what the player had there before a
// preset replaced it, or leaves the fields as they are. Each choice is said with what the
// fields then hold, since they change out of the player's sight.
class PresetChooser {
 public:
  // `initial` is what the fields hold when the dialog opens, before any preset fills them.
  PresetChooser(GamePresets presets, GamePreset initial);

  // The player changed a field by hand; the four fields as they now stand.
  void typed(const GamePreset& fields);

  struct Choice {
    GamePreset fields;
    std::string announcement;
  };
  // What choosing `preset` puts into the fields, which hold `fields` now.
  Choice choose(std::string_view preset, const GamePreset& fields);

 private:
  GamePresets presets_;
  std::optional<GamePreset> own_;
};

struct SessionForm {
  std::string session_name;
  std::string game_name;
  std::string host;
  std::string default_port;
  std::string tls_port;
};

// A new session under the name of an existing one would replace its file and, with an empty
// log-in line, its stored credential: the player must say so first.
inline constexpr std::string_view SESSION_EXISTS_MESSAGE =
    "A session with that name already exists.";
inline constexpr std::string_view REPLACE_SESSION_QUESTION = "Replace it?";

// The message of the first check the form fails, or nothing when it may be accepted.
std::optional<std::string> session_form_problem(const SessionForm& form);

// Text a digits-only field accepts: empty, or ASCII digits only.
bool is_digits_only(std::string_view text);

}  // namespace quorinth
