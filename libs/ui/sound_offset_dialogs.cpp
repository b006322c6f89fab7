#include "ui/sound_offset_dialogs.h"

#include "core/input/choice_matcher.h"
#include "ui/session_dialogs.h"

namespace quorinth::ui {

// The same named dialogs as the session questions, so a screen reader hears each question.
std::optional<std::size_t> WxOffsetEditorDialogs::single_choice(
    const std::string& message, const std::string& title,
    const std::vector<std::string>& choices) {
  // The manager's choices stand apart from the main window, like the menus it opens.
  return WxSessionDialogs(nullptr).single_choice(message, title, choices);
}

std::optional<std::string> WxOffsetEditorDialogs::text_entry(const std::string& message,
                                                             const std::string& title) {
  return WxSessionDialogs(parent_).ask_text(message, title);
}

void WxOffsetEditorDialogs::message_box(const std::string& message, const std::string& title,
                                        bool is_error) {
  WxSessionDialogs(parent_).message(
      message, title, is_error ? SessionDialogs::Icon::error : SessionDialogs::Icon::information);
}

std::optional<std::string> WxOffsetEditorDialogs::choose(const std::vector<std::string>& options) {
  const auto position =
      WxSessionDialogs(parent_).choose(options, std::string(DEFAULT_CHOICE_PROMPT));
  if (!position || *position >= options.size()) return std::nullopt;
  return options[*position];
}

}  // namespace quorinth::ui
