#pragma once
// The session questions asked with real windows: the choice menu, the connection dialog and the
// toolkit's message, choice and text entry dialogs. Interface thread only.

#include "core/storage/session_actions.h"

class wxWindow;

namespace quorinth::ui {

class WxSessionDialogs final : public SessionDialogs {
 public:
  // A null parent before the main window exists.
  explicit WxSessionDialogs(wxWindow* parent) : parent_(parent) {}

  std::optional<std::size_t> choose(const std::vector<std::string>& options,
                                    const std::string& prompt_line) override;
  bool collect_new_session(ClientState& state) override;
  std::optional<std::size_t> single_choice(const std::string& message, const std::string& caption,
                                           const std::vector<std::string>& options) override;
  bool confirm(const std::string& message, const std::string& caption) override;
  void message(const std::string& message, const std::string& caption, Icon icon) override;
  std::optional<std::string> ask_text(const std::string& message,
                                      const std::string& caption) override;
  // The entry starts with `initial`, selected, so that typing replaces it.
  std::optional<std::string> ask_text(const std::string& message, const std::string& caption,
                                      const std::string& initial);
  void announce(const std::string& text) override;

 private:
  wxWindow* parent_;
};

}  // namespace quorinth::ui
