#pragma once
// The player's scripts in the running client: loads them at the session's start and on
// "Reload scripts", answers dispatch and command entry through the script engine, and holds the
// Scripts menu's four actions. The decisions are the engine's (core/scripting); this only
// connects it to the application's output, speech, sound, buffers, keys and files.
//
// Threads: interface thread only.

#include <wx/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/app/interface_thread.h"
#include "core/output/line_verdict.h"
#include "core/scripting/script_engine.h"

namespace quorinth::ui {

class PlayerScripts {
 public:
  struct Hooks {
    // A command as a typed one goes, without aliases (logged, echoed, sent).
    std::function<void(const std::string&)> send_as_typed;
    // announce_to_screen_reader.
    std::function<void(const std::string& text, bool shown)> announce;
    std::function<void()> interrupt_speech;
    // The server's road for sound paths, with a volume factor.
    std::function<void(const std::string& path, double volume)> play;
    std::function<void(const std::string& name, const std::string& text)> buffer;
    // The bound keys changed: the accelerator table is made again.
    std::function<void()> keys_changed;
    std::function<wxWindow*()> parent;
  };

  PlayerScripts(InterfaceThread& ui, std::string platform_kind, std::string session, Hooks hooks);
  ~PlayerScripts();

  // Runs every script again. `tell` says what was loaded (the player asked); at the start only
  // errors are told.
  void reload(bool tell);

  std::vector<LineVerdict> lines(const std::vector<std::string>& lines);
  void after_lines();
  std::optional<std::vector<std::string>> typed_line(const std::string& line);
  // Each bound key with what it runs.
  std::vector<std::pair<Accelerator, std::function<void()>>> key_actions();

  // The Scripts menu.
  void list_triggers();
  void open_session_script();
  void show_errors();

  // At shut-down: the vars as they are now go to their file.
  void save_vars();

 private:
  InterfaceThread& ui_;
  std::string platform_kind_;
  std::string session_;
  Hooks hooks_;
  std::unique_ptr<ScriptEngine> engine_;
};

}  // namespace quorinth::ui
