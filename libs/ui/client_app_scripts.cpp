// The player's scripts wired into the application: dispatch hands them received lines, command
// entry typed ones, and what they ask for goes to the application's own roads.

#include <wx/frame.h>

#include "core/storage/script_files.h"
#include "ui/app_commands.h"
#include "ui/client_app.h"
#include "ui/player_scripts.h"

namespace quorinth::ui {

void ClientApp::add_script_actions(CommandEntry::Actions& actions) {
  actions.script_alias = [this](const std::string& line) -> std::optional<std::vector<std::string>> {
    if (!scripts_) return std::nullopt;
    return scripts_->typed_line(line);
  };
  actions.reload_scripts = [this] {
    if (scripts_) scripts_->reload(true);
  };
}

void ClientApp::make_scripts(DispatchHooks& dispatch) {
  PlayerScripts::Hooks hooks;
  hooks.send_as_typed = [this](const std::string& command) {
    if (entry_) entry_->send_as_typed(command);
  };
  hooks.announce = [this](const std::string& text, bool shown) {
    announce_to_screen_reader(text, shown);
  };
  hooks.interrupt_speech = [this] { interrupt_speech(); };
  hooks.play = [this](const std::string& path, double volume) {
    if (parser_) parser_->handle_sound_path(path, volume);
  };
  hooks.buffer = [this](const std::string& name, const std::string& text) {
    buffers_.add_to_buffer(name, text);
  };
  hooks.keys_changed = [this] {
    if (commands_) commands_->rebuild_menus();
  };
  hooks.parent = [this]() -> wxWindow* { return frame; };
  scripts_ = std::make_unique<PlayerScripts>(ui_thread_, get_platform_kind(), state.session,
                                             std::move(hooks));
  scripts_->reload(false);

  dispatch.script_lines = [this](const std::vector<std::string>& lines) {
    return scripts_->lines(lines);
  };
  dispatch.update_output_lines = [this](const std::vector<std::string>& lines,
                                        const std::vector<LineVerdict>& verdicts) {
    output_.update_output(lines, verdicts);
  };
  dispatch.after_script_lines = [this] { scripts_->after_lines(); };
}

}  // namespace quorinth::ui
