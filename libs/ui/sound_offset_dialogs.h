#pragma once
// The windows of the sound offset manager: wx dialogs, the type-to-choose menu and the
// application's speech. Interface thread only.

#include <functional>
#include <string>

#include "core/sound/sound_offset_editor.h"

class wxWindow;

namespace quorinth::ui {

class WxOffsetEditorDialogs final : public OffsetEditorDialogs {
 public:
  WxOffsetEditorDialogs(wxWindow* parent, std::function<void(const std::string&)> speak)
      : parent_(parent), speak_(std::move(speak)) {}

  std::optional<std::size_t> single_choice(const std::string& message, const std::string& title,
                                           const std::vector<std::string>& choices) override;
  std::optional<std::string> text_entry(const std::string& message,
                                        const std::string& title) override;
  void message_box(const std::string& message, const std::string& title, bool is_error) override;
  std::optional<std::string> choose(const std::vector<std::string>& options) override;
  void speak(const std::string& text) override { speak_(text); }

 private:
  wxWindow* parent_;
  std::function<void(const std::string&)> speak_;
};

}  // namespace quorinth::ui
