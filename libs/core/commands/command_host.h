#pragma once
// What the player's toggle and information commands need from the application: the shared
// state, speech, saving, and the few components they poke. The application object implements
// it; tests implement it over real files. Every command runs on the interface thread.

#include <optional>
#include <string>
#include <string_view>

#include "core/app/client_state.h"

namespace quorinth {

class CommandHost {
 public:
  virtual ~CommandHost() = default;

  virtual ClientState& state() = 0;

  // update_output 1: shown in the output pane and spoken, in order with server text;
  // 0: spoken only.
  virtual void announce_to_screen_reader(const std::string& text, int update_output) = 0;

  // One settings key into "settings.json" at once; the default writes the state through the
  // storage layer.
  virtual void save_settings(std::string_view key);
  // One session key into the session file; the application knows the credential store that
  // the log-in line goes to.
  virtual void save_session(std::string_view key) = 0;

  // The mixer again from the saved settings, so a new chunk size takes effect.
  virtual void restart_mixer() = 0;
  // The menu bar again from the model, so labels show current values.
  virtual void rebuild_menus() = 0;
  virtual void send_data(const std::string& line) = 0;
  // One of the client's own out-of-band lines, sent as it is; send_data would quote it as text.
  virtual void send_out_of_band(const std::string& line) { send_data(line); }
};

// The output pane as the information commands see it.
class OutputPaneAccess {
 public:
  virtual ~OutputPaneAccess() = default;
  virtual long number_of_lines() = 0;
  // The whole text as UTF-8; nothing when it cannot be read.
  virtual std::optional<std::string> text() = 0;
  // The text from the first to the last position; the fallback of text().
  virtual std::optional<std::string> range_text() = 0;
  // Empties the pane; throws what the control reports.
  virtual void clear() = 0;
};

}  // namespace quorinth
