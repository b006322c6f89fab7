#pragma once
// The auto-login manager: add, remove or view the session's log-in line through three kinds of
// dialog the interface layer supplies. Runs on the interface thread; the dialogs are modal.

#include <optional>
#include <string>
#include <vector>

#include "core/commands/command_host.h"

namespace quorinth {

class AutoLoginDialogs {
 public:
  virtual ~AutoLoginDialogs() = default;
  // A single-choice dialog; the chosen position, or nothing unless closed with OK.
  virtual std::optional<std::size_t> choose(const std::string& title, const std::string& message,
                                            const std::vector<std::string>& choices) = 0;
  // A text entry whose OK stays disabled while the text is blank; nothing when cancelled.
  virtual std::optional<std::string> enter_text(const std::string& title,
                                                const std::string& message, const std::string& hint,
                                                const std::string& error_text) = 0;
  virtual void message_box(const std::string& message, const std::string& title) = 0;
};

void handle_auto_login(CommandHost& host, AutoLoginDialogs& dialogs);

}  // namespace quorinth
