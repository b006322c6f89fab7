/*
 * Offers a menu and then adds, removes or reads out the session's log-in command, with dialogs for
 * input and the host for speech and storage. An empty string in the session state stands for no
 * command, so removing means clearing it. Changes go into the state first and are then saved by
 * setting name.
 */
#include "core/commands/auto_login.h"

#include "core/text/unicode_space.h"

namespace quorinth {
namespace {}  // namespace

void handle_auto_login(CommandHost& host, AutoLoginDialogs& dialogs) {
  host.announce_to_screen_reader("Please choose an option.", 1);
  // The order of these choices fixes the case numbers below; the two must change together.
  const auto choice = dialogs.choose("Auto Login Manager", "Select an option:",
                                     {"Add or edit auto login command", "Remove auto login command",
                                      "View auto login command", "Exit"});
  // Closing the menu ends silently, whereas choosing Exit is announced.
  if (!choice) return;
  auto& state = host.state();
  switch (*choice) {
    case 0: {
      const auto entered =
          dialogs.enter_text("Add Or Edit Command",
                             "Enter Login Command:", "Example: connect YourUsername YourPassword 1",
                             "Cannot be empty");
      if (!entered) return;
      std::string command(trim_ascii(*entered));
      // The dialog refuses a blank line; should one come through all the same, storing it
      // would silently switch the log-in off.
      if (command.empty()) return;
      state.auto_login_string = std::move(command);
      // Only the name of the setting is passed, so the state must already hold the new value.
      host.save_session("auto_login_string");
      dialogs.message_box("Auto login command added.", "Success");
      return;
    }
    case 1:
      if (state.auto_login_string.empty()) {
        dialogs.message_box("No auto login command to remove.", "Info");
        return;
      }
      state.auto_login_string.clear();
      host.save_session("auto_login_string");
      dialogs.message_box("Removed auto login command.", "Removed");
      return;
    case 2:
      if (state.auto_login_string.empty()) {
        dialogs.message_box("No auto login command set.", "Info");
        return;
      }
      host.announce_to_screen_reader("Auto login command: '" + state.auto_login_string + "'", 0);
      return;
    default:
      host.announce_to_screen_reader("Exiting.", 0);
      return;
  }
}

}  // namespace quorinth
