#include "ui/player_scripts.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/app/process.h"
#include "core/app/utf8_path.h"
#include "core/input/client_keys.h"
#include "core/logs/error_log.h"
#include "core/storage/script_files.h"
#include "core/storage/session_file.h"
#include "ui/choice_menu.h"

namespace quorinth::ui {
namespace {

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

PlayerScripts::PlayerScripts(InterfaceThread& ui, std::string platform_kind, std::string session,
                             Hooks hooks)
    : ui_(ui),
      platform_kind_(std::move(platform_kind)),
      session_(std::move(session)),
      hooks_(std::move(hooks)) {
  ScriptEngine::Config config;
  config.platform_kind = platform_kind_;
  config.taken_keys = client_keys(platform_kind_);
  ScriptEngine::Host host;
  host.send = [this](const std::string& command) {
    if (hooks_.send_as_typed) hooks_.send_as_typed(command);
  };
  host.speak = [this](const std::string& text, bool interrupt) {
    if (interrupt && hooks_.interrupt_speech) hooks_.interrupt_speech();
    if (hooks_.announce) hooks_.announce(text, false);
  };
  host.echo = [this](const std::string& text) {
    if (hooks_.announce) hooks_.announce(text, true);
  };
  host.play = [this](const std::string& path, double volume) {
    if (hooks_.play) hooks_.play(path, volume);
  };
  host.buffer = [this](const std::string& name, const std::string& text) {
    if (hooks_.buffer) hooks_.buffer(name, text);
  };
  host.report_error = [this](const std::string& message) {
    log_client_error(message, "scripts");
    if (hooks_.announce) hooks_.announce(message, true);
  };
  host.save_vars = [this](const nlohmann::json& vars) { save_script_vars(session_, vars); };
  host.call_later = [this](int milliseconds, std::function<void()> work) {
    return ui_.call_later(milliseconds, std::move(work));
  };
  engine_ = std::make_unique<ScriptEngine>(std::move(config), std::move(host));
}

PlayerScripts::~PlayerScripts() = default;

void PlayerScripts::reload(bool tell) {
  // What the old scripts counted must not be lost to the new ones' start.
  if (engine_->loaded()) engine_->save_vars_now();
  const int errors = engine_->load(script_sources(session_), load_script_vars(session_));
  if (hooks_.keys_changed) hooks_.keys_changed();
  if (!tell || !hooks_.announce) return;
  const auto counts = engine_->counts();
  std::string text = "Scripts reloaded: " + plural(counts.triggers, "trigger", "triggers") + ", " +
                     plural(counts.aliases, "alias", "aliases") + ", " +
                     plural(counts.keys, "key", "keys") + ", " +
                     plural(counts.timers, "timer", "timers") + ".";
  if (errors > 0) text += " " + plural(static_cast<std::size_t>(errors), "error", "errors") + ".";
  hooks_.announce(text, true);
}

std::vector<LineVerdict> PlayerScripts::lines(const std::vector<std::string>& lines) {
  return engine_->on_lines(lines);
}

void PlayerScripts::after_lines() { engine_->after_output(); }

std::optional<std::vector<std::string>> PlayerScripts::typed_line(const std::string& line) {
  return engine_->on_typed_line(line);
}

std::vector<std::pair<Accelerator, std::function<void()>>> PlayerScripts::key_actions() {
  std::vector<std::pair<Accelerator, std::function<void()>>> out;
  const auto& keys = engine_->keys();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    out.emplace_back(keys[i].accelerator, [this, i] { engine_->run_key(i); });
  }
  return out;
}

void PlayerScripts::list_triggers() {
  const auto triggers = engine_->triggers();
  if (triggers.empty()) {
    if (hooks_.announce) hooks_.announce("No triggers are defined.", false);
    return;
  }
  std::vector<std::string> options;
  for (const auto& t : triggers) {
    std::string option = t.match;
    if (!t.group.empty()) option += ", group " + t.group;
    option += t.enabled ? ", on" : ", off";
    options.push_back(std::move(option));
  }
  const auto chosen = fancy_menu(hooks_.parent ? hooks_.parent() : nullptr, options,
                                 "Choose a trigger to turn it on or off:");
  if (!chosen || chosen->position == 0 || chosen->position > triggers.size()) return;
  const std::size_t index = chosen->position - 1;
  const bool on = engine_->set_trigger_enabled(index, !triggers[index].enabled);
  if (hooks_.announce) hooks_.announce(triggers[index].match + (on ? " on." : " off."), false);
}

void PlayerScripts::open_session_script() {
  if (!is_valid_session_name(session_)) return;
  const auto path = session_script_path(session_);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out << EXAMPLE_SCRIPT;
    if (!out) {
      log_client_error("Unable to write " + path_to_utf8(path), "open_session_script");
      if (hooks_.announce) hooks_.announce("The session's script could not be made.", false);
      return;
    }
  }
  if (!launch_detached(script_editor_command(platform_kind_, path)) && hooks_.announce) {
    hooks_.announce("No editor could be opened for " + path_to_utf8(path), false);
    return;
  }
  if (hooks_.announce) {
    hooks_.announce("Opened the session's script. Choose Reload scripts once you have saved it.",
                    false);
  }
}

void PlayerScripts::show_errors() {
  if (!hooks_.announce) return;
  const auto& errors = engine_->errors();
  if (errors.empty()) {
    hooks_.announce("No script errors.", false);
    return;
  }
  for (const auto& e : errors) {
    hooks_.announce(e.count > 1 ? e.message + " (" + std::to_string(e.count) + " times)" : e.message,
                    true);
  }
}

void PlayerScripts::save_vars() { engine_->save_vars_now(); }

}  // namespace quorinth::ui
