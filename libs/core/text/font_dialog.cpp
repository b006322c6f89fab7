#include "core/text/font_dialog.h"

#include <exception>

#include "core/text/font_settings.h"

namespace quorinth {
namespace {

// A hand-edited value the panes cannot use is shown and replaced as if it held the defaults,
// so the dialog still repairs it.
FontInfo current_font(const ClientState& state) {
  try {
    const auto it = state.settings.find("font_info");
    if (it != state.settings.end()) return read_font_info(*it);
  } catch (const std::exception&) {
  }
  return {};
}

GroundInfo current_ground(const ClientState& state) {
  try {
    const auto it = state.settings.find("ground_info");
    if (it != state.settings.end()) return read_ground_info(*it);
  } catch (const std::exception&) {
  }
  return {};
}

void store(ClientState& state, const FontInfo& font, const FontDialogActions& actions) {
  state.settings["font_info"] = font_info_json(font);
  if (actions.apply_font) actions.apply_font();
  if (actions.save_settings) actions.save_settings();
}

void store(ClientState& state, const GroundInfo& ground, const FontDialogActions& actions) {
  state.settings["ground_info"] = ground_info_json(ground);
  if (actions.apply_font) actions.apply_font();
  if (actions.save_settings) actions.save_settings();
}

void change_size(ClientState& state, FontDialogs& dialogs, const FontDialogActions& actions) {
  FontInfo font = current_font(state);
  const auto typed = dialogs.ask_text(std::string(FONT_SIZE_PROMPT), std::string(FONT_SIZE_CAPTION),
                                      std::to_string(font.point_size));
  if (!typed) return;
  const DialogEntry<int> entry = check_font_size_entry(*typed);
  if (!entry.value) {
    dialogs.warn(entry.message, std::string(INVALID_CAPTION));
    return;
  }
  font.point_size = *entry.value;
  store(state, font, actions);
}

void change_face(ClientState& state, FontDialogs& dialogs, const FontDialogActions& actions) {
  const std::vector<std::string> faces = dialogs.face_names();
  const auto picked =
      dialogs.single_choice(std::string(FONT_STYLE_PROMPT), std::string(FONT_STYLE_CAPTION), faces);
  if (!picked || *picked >= faces.size()) return;
  FontInfo font = current_font(state);
  font.face = faces[*picked];
  store(state, font, actions);
}

void change_colour(ClientState& state, FontDialogs& dialogs, const FontDialogActions& actions,
                   GroundSlot slot) {
  GroundInfo ground = current_ground(state);
  Rgb& colour = slot == GroundSlot::kForeground ? ground.foreground : ground.background;
  const auto typed =
      dialogs.ask_text(colour_prompt(slot), colour_caption(slot), colour_entry_text(colour));
  if (!typed) return;
  const DialogEntry<Rgb> entry = check_colour_entry(*typed, slot);
  if (!entry.value) {
    dialogs.warn(entry.message, std::string(INVALID_CAPTION));
    return;
  }
  colour = *entry.value;
  store(state, ground, actions);
}

}  // namespace

void update_font(ClientState& state, FontDialogs& dialogs, const FontDialogActions& actions) {
  const FontInfo font = current_font(state);
  const auto choice =
      dialogs.single_choice(font_options_message(), std::string(FONT_OPTIONS_CAPTION),
                            font_options_choices(font, dialogs.drawn_face(font)));
  if (!choice) return;
  switch (*choice) {
    case 0:
      change_size(state, dialogs, actions);
      break;
    case 1:
      change_face(state, dialogs, actions);
      break;
    case 2:
      change_colour(state, dialogs, actions, GroundSlot::kForeground);
      break;
    case 3:
      change_colour(state, dialogs, actions, GroundSlot::kBackground);
      break;
    default:
      break;
  }
}

}  // namespace quorinth
