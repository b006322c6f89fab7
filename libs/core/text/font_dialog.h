#pragma once
// The font and colour dialog's decisions: which question follows which choice, what is refused
// with which message, and what is stored. Every question goes through FontDialogs, which the
// window layer implements with the toolkit's dialogs and tests answer from a script. Interface
// thread only.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/app/client_state.h"
#include "core/text/ansi.h"

namespace quorinth {

class FontDialogs {
 public:
  virtual ~FontDialogs() = default;

  // A list to pick one entry from; the 0-based index, or nothing on Cancel.
  virtual std::optional<std::size_t> single_choice(const std::string& message,
                                                   const std::string& caption,
                                                   const std::vector<std::string>& options) = 0;
  // A one-line text entry that starts with `initial`, all of it selected so that typing
  // replaces it; the text as typed, or nothing on Cancel.
  virtual std::optional<std::string> ask_text(const std::string& message,
                                              const std::string& caption,
                                              const std::string& initial) = 0;
  // A message box with a warning icon and an OK button.
  virtual void warn(const std::string& message, const std::string& caption) = 0;
  // The face names the system offers, in the order it gives them.
  virtual std::vector<std::string> face_names() = 0;
  // The face the system really draws `font` with.
  virtual std::string drawn_face(const FontInfo& font) = 0;
};

struct FontDialogActions {
  // Puts `font_info` and `ground_info` on both panes.
  std::function<void()> apply_font;
  // Writes every settings key.
  std::function<void()> save_settings;
};

// One round of the dialog: the four options, then the question of the one chosen. A change is
// stored in `state.settings`, applied, then saved; a refused answer changes nothing.
void update_font(ClientState& state, FontDialogs& dialogs, const FontDialogActions& actions);

}  // namespace quorinth
