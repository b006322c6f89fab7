#pragma once
// The player's own triggers, aliases, keys and timers, written in Lua. The engine holds one Lua
// state in a sandbox (only the functions the player's guide, docs/guide.md, lists, and Lua's
// string, table, math and utf8 libraries), runs the scripts it is given, and answers what the
// definitions make of received and typed lines. It reads and writes no file and starts no
// thread: the owner hands it the scripts' text and the saved `vars`, and everything scripts do
// goes out through Host.
//
// Every call into Lua has an instruction budget and a memory limit. A call that runs out is
// stopped, the player hears "Script stopped: <file>:<line> ran too long." once and the
// definition that ran is switched off; any other error is reported once (Host::report_error)
// and changes nothing else.
//
// Threads: interface thread only, like dispatch and command entry that call it. Timers come
// back through Host::call_later on the same thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/input/client_keys.h"
#include "core/input/shortcut.h"
#include "core/output/line_verdict.h"

namespace quorinth {

struct ScriptSource {
  std::string name;  // as errors show it: "scripts/combat.lua", "sessions/Demo.lua"
  std::string text;
};

using TakenKey = ClientKey;

class ScriptEngine {
 public:
  // Lua VM instructions one call may run: about 10 ms of a tight loop.
  static constexpr std::int64_t CALL_BUDGET = 2'000'000;
  // Loading one file may build larger tables.
  static constexpr std::int64_t LOAD_BUDGET = 20'000'000;
  static constexpr std::size_t MEMORY_LIMIT = 64u * 1024 * 1024;
  // The shortest interval of a repeating timer, in seconds.
  static constexpr double MIN_TIMER_EVERY = 0.1;
  // How long after a script ran the `vars` are looked at for a save, in milliseconds.
  static constexpr int VARS_SAVE_DELAY_MS = 2000;

  struct Host {
    // A command to the server, sent as a typed one is (logged and echoed), without aliases.
    std::function<void(const std::string&)> send = {};
    // The client's own words: spoken only, or shown and spoken.
    std::function<void(const std::string&, bool interrupt)> speak = {};
    std::function<void(const std::string&)> echo = {};
    // A sound under the sounds folder, by the server's rules for sound paths.
    std::function<void(const std::string& path, double volume)> play = {};
    std::function<void(const std::string& name, const std::string& text)> buffer = {};
    // Said once per distinct message, and written to the error log.
    std::function<void(const std::string& message)> report_error = {};
    // The `vars` table changed; the owner keeps it for the next start.
    std::function<void(const nlohmann::json& vars)> save_vars = {};
    // Runs `work` once after `milliseconds` on the interface thread.
    std::function<bool(int milliseconds, std::function<void()> work)> call_later = {};
  };

  struct Config {
    std::string platform_kind;
    std::vector<TakenKey> taken_keys;
    std::int64_t call_budget = CALL_BUDGET;
    std::int64_t load_budget = LOAD_BUDGET;
    std::size_t memory_limit = MEMORY_LIMIT;
  };

  struct TriggerInfo {
    std::string match;
    std::string group;
    bool regex = false;
    bool enabled = true;
    std::string where;  // "scripts/combat.lua:4"
  };

  struct ErrorRecord {
    std::string message;
    int count = 0;
  };

  struct KeyBinding {
    Accelerator accelerator;
    std::string where;
  };

  ScriptEngine(Config config, Host host);
  ~ScriptEngine();
  ScriptEngine(const ScriptEngine&) = delete;
  ScriptEngine& operator=(const ScriptEngine&) = delete;

  // Forgets every definition and timer, and runs `sources` in order in a fresh state with
  // `vars` (a JSON object; anything else gives an empty table). Answers how many errors the
  // load reported.
  int load(const std::vector<ScriptSource>& sources, const nlohmann::json& vars);
  bool loaded() const;

  bool has_triggers() const;
  // One verdict per line (given with or without its line end, ANSI codes still in it); empty
  // when no trigger matched any of them. Output a trigger asks for (echo, speak) waits for
  // after_output(), so that it follows the line that set it off.
  std::vector<LineVerdict> on_lines(const std::vector<std::string>& lines);
  LineVerdict on_line(std::string_view line);
  void after_output();

  // A typed line: nothing when no alias matches; otherwise the commands to send in its place
  // (none when the alias only ran its action).
  std::optional<std::vector<std::string>> on_typed_line(std::string_view line);

  struct Counts {
    std::size_t triggers = 0, aliases = 0, keys = 0, timers = 0;
  };
  Counts counts() const;

  const std::vector<KeyBinding>& keys() const { return keys_view_; }
  void run_key(std::size_t index);

  std::vector<TriggerInfo> triggers() const;
  // Switches one trigger; answers its state afterwards.
  bool set_trigger_enabled(std::size_t index, bool enabled);
  const std::vector<ErrorRecord>& errors() const { return errors_; }

  // The `vars` table as JSON now.
  nlohmann::json vars() const;
  // Hands `vars` to Host::save_vars when it differs from what was last handed over.
  void save_vars_now();

  // The Lua state and the definitions; public only for the functions Lua calls.
  struct State;

 private:
  std::unique_ptr<State> s_;
  std::vector<KeyBinding> keys_view_;
  std::vector<ErrorRecord> errors_;
};

}  // namespace quorinth
