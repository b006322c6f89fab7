#include "core/scripting/script_engine.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <set>
#include <utility>

#include "core/scripting/lua_patterns.h"
#include "core/scripting/pattern_set.h"
#include "core/scripting/case_fold.h"
#include "core/text/ansi.h"
#include "core/text/shown_text.h"
#include "core/text/gag_markers.h"
#include "core/text/text_lines.h"

namespace quorinth {
namespace {

// How often the count hook runs, in VM instructions.
constexpr int HOOK_STEP = 1000;
constexpr int VARS_DEPTH_MAX = 32;

enum class Kind { trigger, alias, key, timer, load };

// Where a definition stands, and whether it may still run.
struct Definition {
  std::string where;
  std::string group;
  bool enabled = true;
  bool stopped = false;  // ran too long once: switched off for the rest of the session
  int action = LUA_NOREF;
  std::vector<std::string> send;
};

struct Trigger : Definition {
  std::string match;
  bool regex = false;
  bool gag = false;
  bool silent = false;
  bool interrupt = false;
  bool stop = false;
  std::optional<std::string> speak;
  std::optional<std::string> show;
  std::optional<std::string> sound;
  std::optional<double> volume;
  std::optional<std::string> buffer;
};

struct Alias : Definition {
  std::string match;
  bool regex = false;
  bool case_sensitive = false;
  std::string folded;
};

struct Key : Definition {
  Accelerator accelerator;
};

struct Timer : Definition {
  double seconds = 0;
  bool repeat = false;
};

// %0 the whole match, %1..%9 the groups, %% a percent sign.
std::string expand(std::string_view text, const std::vector<std::string>& captures) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 1 < text.size()) {
      const char next = text[i + 1];
      if (next >= '0' && next <= '9') {
        const auto n = static_cast<std::size_t>(next - '0');
        if (n < captures.size()) out += captures[n];
        ++i;
        continue;
      }
      if (next == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::string without_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return std::string(line);
}

}  // namespace

struct ScriptEngine::State {
  Config config;
  Host host;
  ScriptEngine* owner = nullptr;
  lua_State* L = nullptr;
  std::size_t memory_used = 0;

  std::int64_t budget_left = 0;
  bool overrun = false;
  char overrun_where[256] = {};

  bool loading = false;
  std::string loading_source;
  bool in_lines = false;
  std::vector<std::function<void()>> deferred;

  std::unique_ptr<PatternSet> trigger_patterns = std::make_unique<PatternSet>();
  std::vector<Trigger> triggers;
  std::vector<Alias> aliases;
  std::vector<std::unique_ptr<PatternSet>> alias_patterns;  // one per regex alias
  std::vector<Key> keys;
  std::deque<Timer> timers;  // an action may add one while another runs
  std::uint64_t generation = 0;

  int vars_ref = LUA_NOREF;
  std::string last_saved_vars;
  bool vars_save_pending = false;
  std::set<std::string> reported;

  std::vector<int> candidates;
  std::vector<std::string> captures;

  ~State() { close(); }

  void close() {
    ++generation;
    if (L != nullptr) lua_close(L);
    L = nullptr;
    memory_used = 0;
  }

  static State* of(lua_State* L) { return *static_cast<State**>(lua_getextraspace(L)); }

  static void* allocate(void* ud, void* ptr, std::size_t old_size, std::size_t new_size) {
    auto* s = static_cast<State*>(ud);
    // Lua tells the old size only for a block it owns; for a new block it passes its kind.
    const std::size_t old_block = ptr != nullptr ? old_size : 0;
    if (new_size == 0) {
      s->memory_used -= std::min(s->memory_used, old_block);
      std::free(ptr);
      return nullptr;
    }
    if (new_size > old_block && s->memory_used + (new_size - old_block) > s->config.memory_limit) {
      return nullptr;
    }
    void* grown = std::realloc(ptr, new_size);
    if (grown == nullptr) return nullptr;
    s->memory_used = s->memory_used - old_block + new_size;
    return grown;
  }

  static void count_hook(lua_State* L, lua_Debug* ar) {
    State* s = of(L);
    s->budget_left -= HOOK_STEP;
    if (s->budget_left > 0 && !s->overrun) return;
    if (!s->overrun) {
      s->overrun = true;
      if (lua_getinfo(L, "Sl", ar) != 0) {
        std::snprintf(s->overrun_where, sizeof s->overrun_where, "%s:%d", ar->short_src,
                      ar->currentline);
      }
      // From now on every instruction fails, so a pcall inside the script cannot swallow it.
      lua_sethook(L, &State::count_hook, LUA_MASKCOUNT, 1);
    }
    luaL_error(L, "ran too long");
  }

  void report(const std::string& message) {
    auto& errors = owner->errors_;
    auto it = std::find_if(errors.begin(), errors.end(),
                           [&](const ErrorRecord& e) { return e.message == message; });
    if (it != errors.end()) {
      ++it->count;
      return;
    }
    errors.push_back({message, 1});
    // Like a trigger's own output, the report follows the line that led to it.
    if (host.report_error) output([this, message] { host.report_error(message); });
  }

  // Where the running script is, "file:line", for messages about a definition.
  std::string caller_where() {
    lua_Debug ar;
    if (lua_getstack(L, 1, &ar) != 0 && lua_getinfo(L, "Sl", &ar) != 0) {
      return std::string(ar.short_src) + ":" + std::to_string(ar.currentline);
    }
    return loading_source;
  }

  // Runs the function under the `nargs` arguments on the stack with a fresh budget. On failure
  // the error is reported and, for a call that ran too long, `definition` is switched off.
  bool run(int nargs, int nresults, std::int64_t budget, Definition* definition) {
    budget_left = budget;
    overrun = false;
    overrun_where[0] = '\0';
    lua_sethook(L, &State::count_hook, LUA_MASKCOUNT, HOOK_STEP);
    const int status = lua_pcall(L, nargs, nresults, 0);
    lua_sethook(L, nullptr, 0, 0);
    schedule_vars_save();
    if (status == LUA_OK) return true;
    std::string message;
    if (overrun) {
      const std::string where = overrun_where[0] != '\0' ? std::string(overrun_where)
                                                        : (definition ? definition->where : "");
      message = "Script stopped: " + where + " ran too long.";
      if (definition != nullptr) definition->stopped = true;
    } else if (status == LUA_ERRMEM) {
      message = "Script error: " + (definition ? definition->where + ": " : std::string()) +
                "not enough memory";
    } else {
      const char* text = lua_tostring(L, -1);
      message = std::string("Script error: ") +
                (text != nullptr ? text : "an error that is not a text");
    }
    lua_pop(L, 1);
    report(message);
    return false;
  }

  void schedule_vars_save() {
    if (vars_save_pending || !host.call_later) return;
    vars_save_pending = true;
    const std::uint64_t made_in = generation;
    State* self = this;
    const bool armed = host.call_later(VARS_SAVE_DELAY_MS, [self, made_in, token = alive] {
      if (token.expired()) return;
      self->vars_save_pending = false;
      if (self->generation == made_in) self->owner->save_vars_now();
    });
    if (!armed) vars_save_pending = false;
  }

  void arm_timer(std::size_t index) {
    if (!host.call_later) return;
    Timer& t = timers[index];
    const int ms = static_cast<int>(std::min(t.seconds, 86400.0 * 7) * 1000.0);
    const std::uint64_t made_in = generation;
    State* self = this;
    host.call_later(ms, [self, index, made_in, token = alive] {
      if (token.expired() || self->generation != made_in || self->L == nullptr) return;
      self->fire_timer(index);
    });
  }

  void fire_timer(std::size_t index) {
    Timer& t = timers[index];
    if (t.enabled && !t.stopped) run_definition(t, {}, "");
    if (timers[index].repeat && !timers[index].stopped) arm_timer(index);
  }

  // Sends the definition's commands and runs its action with the captures and the line.
  void run_definition(Definition& d, const std::vector<std::string>& captures,
                      std::string_view line) {
    for (const auto& command : d.send) send(expand(command, captures));
    if (d.action == LUA_NOREF || d.stopped) return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, d.action);
    push_match(captures, line);
    run(1, 0, config.call_budget, &d);
  }

  void push_match(const std::vector<std::string>& captures, std::string_view line) {
    lua_createtable(L, static_cast<int>(captures.size()), 1);
    for (std::size_t i = 0; i < captures.size(); ++i) {
      lua_pushlstring(L, captures[i].data(), captures[i].size());
      lua_rawseti(L, -2, static_cast<lua_Integer>(i));
    }
    lua_pushlstring(L, line.data(), line.size());
    lua_setfield(L, -2, "line");
  }

  void send(const std::string& command) {
    if (!host.send) return;
    try {
      host.send(command);
    } catch (...) {
    }
  }

  // Echo and speech asked for while lines are decided wait until those lines are out.
  void output(std::function<void()> work) {
    if (in_lines) {
      deferred.push_back(std::move(work));
      return;
    }
    try {
      work();
    } catch (...) {
    }
  }

  std::weak_ptr<int> alive_token() { return alive; }
  std::shared_ptr<int> life = std::make_shared<int>(0);
  std::weak_ptr<int> alive = life;
};

namespace {

using State = ScriptEngine::State;

// ---- reading the definition tables -------------------------------------------------------

std::optional<std::string> string_field(lua_State* L, int table, const char* name) {
  lua_pushstring(L, name);
  lua_rawget(L, table);
  std::optional<std::string> out;
  if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
    std::size_t size = 0;
    const char* text = lua_tolstring(L, -1, &size);
    out = std::string(text, size);
  }
  lua_pop(L, 1);
  return out;
}

bool bool_field(lua_State* L, int table, const char* name, bool missing) {
  lua_pushstring(L, name);
  lua_rawget(L, table);
  const bool out = lua_isnil(L, -1) ? missing : lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  return out;
}

std::optional<double> number_field(lua_State* L, int table, const char* name) {
  lua_pushstring(L, name);
  lua_rawget(L, table);
  std::optional<double> out;
  if (lua_type(L, -1) == LUA_TNUMBER) out = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return out;
}

int function_field(lua_State* L, int table, const char* name) {
  lua_pushstring(L, name);
  lua_rawget(L, table);
  if (lua_type(L, -1) != LUA_TFUNCTION) {
    lua_pop(L, 1);
    return LUA_NOREF;
  }
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

// "send" as one command or a list of them.
std::vector<std::string> commands_field(lua_State* L, int table) {
  std::vector<std::string> out;
  lua_pushstring(L, "send");
  lua_rawget(L, table);
  if (lua_type(L, -1) == LUA_TSTRING) {
    std::size_t size = 0;
    const char* text = lua_tolstring(L, -1, &size);
    out.emplace_back(text, size);
  } else if (lua_type(L, -1) == LUA_TTABLE) {
    const auto n = static_cast<lua_Integer>(lua_rawlen(L, -1));
    for (lua_Integer i = 1; i <= n; ++i) {
      lua_rawgeti(L, -1, i);
      if (lua_type(L, -1) == LUA_TSTRING) {
        std::size_t size = 0;
        const char* text = lua_tolstring(L, -1, &size);
        out.emplace_back(text, size);
      }
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);
  return out;
}

void fill_common(lua_State* L, State& s, Definition& d) {
  d.where = s.caller_where();
  d.group = string_field(L, 1, "group").value_or("");
  d.enabled = bool_field(L, 1, "enabled", true);
  d.send = commands_field(L, 1);
  d.action = function_field(L, 1, "action");
}

bool definitions_open(lua_State* L, State& s, const char* what) {
  if (s.loading) return true;
  s.report("Script error: " + s.caller_where() + ": " + what +
           "{} only works while the scripts load; use Reload scripts after changing them.");
  (void)L;
  return false;
}

int lua_trigger(lua_State* L) {
  State& s = *State::of(L);
  if (!lua_istable(L, 1)) return luaL_error(L, "trigger{} needs a table, as in trigger{ match = \"text\" }");
  if (!definitions_open(L, s, "trigger")) return 0;
  Trigger t;
  fill_common(L, s, t);
  const auto match = string_field(L, 1, "match");
  if (!match || match->empty()) {
    s.report("Script error: " + t.where + ": a trigger needs match = the text or pattern to look for.");
    return 0;
  }
  t.match = *match;
  t.regex = bool_field(L, 1, "regex", false);
  const bool case_sensitive = bool_field(L, 1, "case", false);
  t.gag = bool_field(L, 1, "gag", false);
  t.silent = bool_field(L, 1, "silent", false);
  t.interrupt = bool_field(L, 1, "interrupt", false);
  t.stop = bool_field(L, 1, "stop", false);
  t.speak = string_field(L, 1, "speak");
  t.show = string_field(L, 1, "show");
  t.sound = string_field(L, 1, "sound");
  t.volume = number_field(L, 1, "volume");
  t.buffer = string_field(L, 1, "buffer");
  if (auto error = s.trigger_patterns->add(t.match, t.regex, case_sensitive)) {
    s.report("Script error: " + t.where + ": the pattern " + t.match + " does not work: " + *error);
    return 0;
  }
  s.triggers.push_back(std::move(t));
  return 0;
}

int lua_alias(lua_State* L) {
  State& s = *State::of(L);
  if (!lua_istable(L, 1)) return luaL_error(L, "alias{} needs a table, as in alias{ match = \"k\", send = \"kill %1\" }");
  if (!definitions_open(L, s, "alias")) return 0;
  Alias a;
  fill_common(L, s, a);
  const auto match = string_field(L, 1, "match");
  if (!match || match->empty()) {
    s.report("Script error: " + a.where + ": an alias needs match = the word or pattern typed.");
    return 0;
  }
  a.match = *match;
  a.regex = bool_field(L, 1, "regex", false);
  a.case_sensitive = bool_field(L, 1, "case", false);
  a.folded = fold_case(a.match);
  auto patterns = std::make_unique<PatternSet>();
  if (a.regex) {
    if (auto error = patterns->add(a.match, true, a.case_sensitive)) {
      s.report("Script error: " + a.where + ": the pattern " + a.match + " does not work: " + *error);
      return 0;
    }
    patterns->build();
  }
  s.alias_patterns.push_back(std::move(patterns));
  s.aliases.push_back(std::move(a));
  return 0;
}

bool editing_key(const Accelerator& a) {
  // What the text panes do with these is older than any script.
  if (a.key.kind != AccelKey::Kind::character) return false;
  const unsigned mods = a.flags & (kAccelControl | kAccelAlt | kAccelShift | kAccelCommand);
  if ((mods & ~kAccelShift) == 0) return true;  // typing
  if (mods == kAccelControl || mods == kAccelCommand) {
    return std::string_view("ACVXZY").find(static_cast<char>(a.key.value)) != std::string_view::npos;
  }
  return false;
}

int lua_key(lua_State* L) {
  State& s = *State::of(L);
  if (!lua_istable(L, 1)) return luaL_error(L, "key{} needs a table, as in key{ key = \"Ctrl+F5\", send = \"look\" }");
  if (!definitions_open(L, s, "key")) return 0;
  Key k;
  fill_common(L, s, k);
  const auto text = string_field(L, 1, "key");
  if (!text) {
    s.report("Script error: " + k.where + ": a key needs key = a shortcut such as \"Ctrl+F5\".");
    return 0;
  }
  const auto accelerator = parse_shortcut(*text, modifier_mapping(s.config.platform_kind));
  if (!accelerator) {
    s.report("Script error: " + k.where + ": " + *text +
             " is not a key scripts can use: write Ctrl, Alt or Shift with a letter, a digit or "
             "F1 to F12, as in \"Ctrl+F5\".");
    return 0;
  }
  const std::string name = describe(*accelerator);
  for (const TakenKey& taken : s.config.taken_keys) {
    if (taken.accelerator == *accelerator) {
      s.report("Script error: " + k.where + ": " + name + " is the client's own key for " +
               taken.use + "; choose another key.");
      return 0;
    }
  }
  if (editing_key(*accelerator)) {
    s.report("Script error: " + k.where + ": " + name +
             " is needed for typing and editing text; choose another key.");
    return 0;
  }
  for (const Key& other : s.keys) {
    if (other.accelerator == *accelerator) {
      s.report("Script error: " + k.where + ": " + name + " is already bound at " + other.where +
               "; choose another key.");
      return 0;
    }
  }
  k.accelerator = *accelerator;
  s.keys.push_back(std::move(k));
  return 0;
}

int lua_timer(lua_State* L) {
  State& s = *State::of(L);
  if (!lua_istable(L, 1)) return luaL_error(L, "timer{} needs a table, as in timer{ every = 60, send = \"score\" }");
  Timer t;
  fill_common(L, s, t);
  const auto after = number_field(L, 1, "after");
  const auto every = number_field(L, 1, "every");
  if (!after == !every) {
    s.report("Script error: " + t.where + ": a timer needs either after = seconds or every = seconds.");
    return 0;
  }
  const double seconds = after ? *after : *every;
  if (!std::isfinite(seconds) || seconds < 0) {
    s.report("Script error: " + t.where + ": a timer's seconds must be a number 0 or more.");
    return 0;
  }
  t.repeat = every.has_value();
  t.seconds = t.repeat ? std::max(seconds, ScriptEngine::MIN_TIMER_EVERY) : seconds;
  s.timers.push_back(std::move(t));
  s.arm_timer(s.timers.size() - 1);
  return 0;
}

std::string arg_text(lua_State* L, int index) {
  std::size_t size = 0;
  const char* text = luaL_tolstring(L, index, &size);
  std::string out(text, size);
  lua_pop(L, 1);
  return out;
}

int lua_send(lua_State* L) {
  State& s = *State::of(L);
  luaL_checkany(L, 1);
  s.send(arg_text(L, 1));
  return 0;
}

int lua_speak(lua_State* L) {
  State& s = *State::of(L);
  luaL_checkany(L, 1);
  const bool interrupt = lua_toboolean(L, 2) != 0;
  s.output([&s, text = arg_text(L, 1), interrupt] {
    if (s.host.speak) s.host.speak(text, interrupt);
  });
  return 0;
}

int lua_echo(lua_State* L) {
  State& s = *State::of(L);
  const int n = lua_gettop(L);
  std::string text;
  for (int i = 1; i <= n; ++i) {
    if (i > 1) text += ' ';
    text += arg_text(L, i);
  }
  s.output([&s, text = std::move(text)] {
    if (s.host.echo) s.host.echo(text);
  });
  return 0;
}

int lua_play(lua_State* L) {
  State& s = *State::of(L);
  std::size_t size = 0;
  const char* path = luaL_checklstring(L, 1, &size);
  const double volume = luaL_optnumber(L, 2, 1.0);
  if (s.host.play) {
    try {
      s.host.play(std::string(path, size), volume);
    } catch (...) {
    }
  }
  return 0;
}

int lua_buffer(lua_State* L) {
  State& s = *State::of(L);
  std::size_t name_size = 0;
  const char* name = luaL_checklstring(L, 1, &name_size);
  luaL_checkany(L, 2);
  if (s.host.buffer) {
    try {
      s.host.buffer(std::string(name, name_size), arg_text(L, 2));
    } catch (...) {
    }
  }
  return 0;
}

template <bool On>
int lua_switch_group(lua_State* L) {
  State& s = *State::of(L);
  std::size_t size = 0;
  const char* name = luaL_checklstring(L, 1, &size);
  const std::string_view group(name, size);
  const auto apply = [&](auto& list) {
    for (auto& d : list) {
      if (d.group == group) d.enabled = On;
    }
  };
  apply(s.triggers);
  apply(s.aliases);
  apply(s.keys);
  apply(s.timers);
  return 0;
}

// ---- vars between Lua and JSON ------------------------------------------------------------

void push_json(lua_State* L, const nlohmann::json& value, int depth) {
  if (depth > VARS_DEPTH_MAX) {
    lua_pushnil(L);
    return;
  }
  switch (value.type()) {
    case nlohmann::json::value_t::boolean:
      lua_pushboolean(L, value.get<bool>() ? 1 : 0);
      break;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      lua_pushinteger(L, static_cast<lua_Integer>(value.get<std::int64_t>()));
      break;
    case nlohmann::json::value_t::number_float:
      lua_pushnumber(L, value.get<double>());
      break;
    case nlohmann::json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      lua_pushlstring(L, text.data(), text.size());
      break;
    }
    case nlohmann::json::value_t::array: {
      lua_createtable(L, static_cast<int>(std::min<std::size_t>(value.size(), 1u << 16)), 0);
      lua_Integer i = 1;
      for (const auto& element : value) {
        push_json(L, element, depth + 1);
        lua_rawseti(L, -2, i++);
      }
      break;
    }
    case nlohmann::json::value_t::object: {
      lua_createtable(L, 0, static_cast<int>(std::min<std::size_t>(value.size(), 1u << 16)));
      for (const auto& [key, element] : value.items()) {
        lua_pushlstring(L, key.data(), key.size());
        push_json(L, element, depth + 1);
        lua_rawset(L, -3);
      }
      break;
    }
    default:
      lua_pushnil(L);
      break;
  }
}

nlohmann::json json_of(lua_State* L, int index, int depth) {
  index = lua_absindex(L, index);
  switch (lua_type(L, index)) {
    case LUA_TBOOLEAN:
      return lua_toboolean(L, index) != 0;
    case LUA_TNUMBER:
      if (lua_isinteger(L, index) != 0) return static_cast<std::int64_t>(lua_tointeger(L, index));
      {
        const double number = lua_tonumber(L, index);
        return std::isfinite(number) ? nlohmann::json(number) : nlohmann::json();
      }
    case LUA_TSTRING: {
      std::size_t size = 0;
      const char* text = lua_tolstring(L, index, &size);
      return std::string(text, size);
    }
    case LUA_TTABLE:
      break;
    default:
      return nullptr;
  }
  if (depth > VARS_DEPTH_MAX) return nullptr;
  // A table whose keys are exactly 1..n is a list; any other is an object with text keys.
  const auto length = static_cast<lua_Integer>(lua_rawlen(L, index));
  lua_Integer count = 0;
  bool list = true;
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    ++count;
    if (lua_type(L, -2) != LUA_TNUMBER || lua_isinteger(L, -2) == 0) list = false;
    lua_pop(L, 1);
  }
  list = list && count == length && count > 0;
  if (list) {
    nlohmann::json out = nlohmann::json::array();
    for (lua_Integer i = 1; i <= length; ++i) {
      lua_rawgeti(L, index, i);
      out.push_back(json_of(L, -1, depth + 1));
      lua_pop(L, 1);
    }
    return out;
  }
  nlohmann::json out = nlohmann::json::object();
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    std::string key;
    if (lua_type(L, -2) == LUA_TSTRING) {
      std::size_t size = 0;
      const char* text = lua_tolstring(L, -2, &size);
      key.assign(text, size);
    } else if (lua_type(L, -2) == LUA_TNUMBER) {
      lua_pushvalue(L, -2);  // tostring on a copy: lua_next needs the key unchanged
      key = lua_tostring(L, -1);
      lua_pop(L, 1);
    }
    nlohmann::json element = json_of(L, -1, depth + 1);
    if (!key.empty() && !element.is_null()) out[key] = std::move(element);
    lua_pop(L, 1);
  }
  return out;
}

// ---- the sandbox --------------------------------------------------------------------------

void open_sandbox(lua_State* L) {
  luaL_requiref(L, LUA_GNAME, luaopen_base, 1);
  luaL_requiref(L, LUA_STRLIBNAME, luaopen_string, 1);
  luaL_requiref(L, LUA_TABLIBNAME, luaopen_table, 1);
  luaL_requiref(L, LUA_MATHLIBNAME, luaopen_math, 1);
  luaL_requiref(L, LUA_UTF8LIBNAME, luaopen_utf8, 1);
  lua_pop(L, 5);
  // What reads files, loads code the scripts did not write as files, or reaches past the
  // sandbox is not there at all.
  for (const char* name : {"dofile", "loadfile", "load", "loadstring", "require", "collectgarbage",
                           "module", "warn", "os", "io", "debug", "package", "coroutine"}) {
    lua_pushnil(L);
    lua_setglobal(L, name);
  }
  lua_getglobal(L, LUA_STRLIBNAME);
  lua_pushnil(L);
  lua_setfield(L, -2, "dump");
  // Lua's own matcher cannot be stopped from outside; these run on a copy that counts its steps.
  install_counted_patterns(L, -1);
  lua_pop(L, 1);
  // math.random is seeded by Lua itself from the time and an address; nothing to do.
}

void define_api(lua_State* L) {
  const luaL_Reg api[] = {
      {"trigger", lua_trigger},
      {"alias", lua_alias},
      {"key", lua_key},
      {"timer", lua_timer},
      {"send", lua_send},
      {"speak", lua_speak},
      {"echo", lua_echo},
      {"print", lua_echo},
      {"play", lua_play},
      {"buffer", lua_buffer},
      {"enable", lua_switch_group<true>},
      {"disable", lua_switch_group<false>},
      {nullptr, nullptr},
  };
  lua_pushglobaltable(L);
  luaL_setfuncs(L, api, 0);
  lua_pop(L, 1);
}

}  // namespace

ScriptEngine::ScriptEngine(Config config, Host host) : s_(std::make_unique<State>()) {
  s_->config = std::move(config);
  s_->host = std::move(host);
  s_->owner = this;
}

ScriptEngine::~ScriptEngine() = default;

bool ScriptEngine::loaded() const { return s_->L != nullptr; }

int ScriptEngine::load(const std::vector<ScriptSource>& sources, const nlohmann::json& vars) {
  State& s = *s_;
  s.close();
  s.triggers.clear();
  s.aliases.clear();
  s.alias_patterns.clear();
  s.keys.clear();
  s.timers.clear();
  s.deferred.clear();
  s.trigger_patterns = std::make_unique<PatternSet>();
  s.reported.clear();
  errors_.clear();
  s.vars_save_pending = false;

  s.L = lua_newstate(&State::allocate, &s);
  if (s.L == nullptr) {
    s.report("Script error: the scripts could not start: not enough memory");
    keys_view_.clear();
    return 1;
  }
  *static_cast<State**>(lua_getextraspace(s.L)) = &s;
  lua_State* L = s.L;
  // Setting up the sandbox is the client's own work: no budget, but memory errors still count.
  lua_pushcfunction(L, [](lua_State* L) -> int {
    open_sandbox(L);
    define_api(L);
    return 0;
  });
  if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
    lua_pop(L, 1);
    s.report("Script error: the scripts could not start: not enough memory");
    return static_cast<int>(errors_.size());
  }
  push_json(L, vars.is_object() ? vars : nlohmann::json::object(), 0);
  lua_pushvalue(L, -1);
  s.vars_ref = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_setglobal(L, "vars");
  s.last_saved_vars = this->vars().dump();

  s.loading = true;
  for (const ScriptSource& source : sources) {
    s.loading_source = source.name;
    const std::string chunk = "@" + source.name;
    const int status = luaL_loadbufferx(L, source.text.data(), source.text.size(), chunk.c_str(), "t");
    if (status != LUA_OK) {
      const char* text = lua_tostring(L, -1);
      const std::string message = std::string("Script error: ") + (text ? text : source.name);
      lua_pop(L, 1);
      s.report(message);
      continue;
    }
    Definition file;
    file.where = source.name;
    s.run(0, 0, s.config.load_budget, &file);
  }
  s.loading = false;
  s.loading_source.clear();
  s.trigger_patterns->build();

  keys_view_.clear();
  for (const Key& k : s.keys) keys_view_.push_back({k.accelerator, k.where});
  return static_cast<int>(errors_.size());
}

bool ScriptEngine::has_triggers() const { return !s_->triggers.empty(); }

ScriptEngine::Counts ScriptEngine::counts() const {
  return {s_->triggers.size(), s_->aliases.size(), s_->keys.size(), s_->timers.size()};
}

LineVerdict ScriptEngine::on_line(std::string_view raw) {
  State& s = *s_;
  LineVerdict verdict;
  if (s.L == nullptr || s.triggers.empty()) return verdict;
  std::string line = without_line_end(raw);
  // What the player sees: no colour codes, no controls or overrides, and no gag marker.
  if (line.find('\x1b') != std::string::npos) line = _ansi_strip(line);
  if (needs_cleaning(line)) line = shown_text(line);
  const std::string_view trimmed = strip_trailing_space(line);
  if (trimmed.ends_with(GAGALL_MARKER)) return verdict;
  if (trimmed.ends_with(GAGVOICE_MARKER)) {
    line.resize(trimmed.size() - GAGVOICE_MARKER.size());
  }
  s.trigger_patterns->candidates(line, s.candidates);
  if (s.candidates.empty()) return verdict;
  // The candidates list is reused by the next line, and an action may decide a line itself.
  const std::vector<int> candidates = s.candidates;
  for (const int index : candidates) {
    Trigger& t = s.triggers[static_cast<std::size_t>(index)];
    if (!t.enabled || t.stopped) continue;
    if (!s.trigger_patterns->match(index, &s.captures)) continue;
    const std::vector<std::string> captures = s.captures;
    if (t.gag) verdict.gag = true;
    if (t.silent) verdict.silent = true;
    if (t.interrupt) verdict.interrupt = true;
    if (t.show) verdict.show = expand(*t.show, captures);
    if (t.speak) verdict.speak = expand(*t.speak, captures);
    if (t.sound && s.host.play) {
      try {
        s.host.play(expand(*t.sound, captures), t.volume.value_or(1.0));
      } catch (...) {
      }
    }
    if (t.buffer && s.host.buffer) {
      try {
        s.host.buffer(expand(*t.buffer, captures), line);
      } catch (...) {
      }
    }
    s.run_definition(t, captures, line);
    // The action may have loaded nothing new, but it may have switched triggers off.
    if (t.stop) break;
  }
  if (s.trigger_patterns->take_match_failures() > 0) {
    s.report("Script error: a regular expression gave up on a line: it backtracks too much.");
  }
  return verdict;
}

std::vector<LineVerdict> ScriptEngine::on_lines(const std::vector<std::string>& lines) {
  State& s = *s_;
  std::vector<LineVerdict> verdicts;
  if (s.L == nullptr || s.triggers.empty()) return verdicts;
  s.in_lines = true;
  bool any = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    LineVerdict verdict = on_line(lines[i]);
    if (verdict.changes_nothing()) continue;
    if (!any) {
      verdicts.resize(lines.size());
      any = true;
    }
    verdicts[i] = std::move(verdict);
  }
  s.in_lines = false;
  return verdicts;
}

void ScriptEngine::after_output() {
  State& s = *s_;
  s.in_lines = false;
  auto work = std::move(s.deferred);
  s.deferred.clear();
  for (auto& item : work) {
    try {
      item();
    } catch (...) {
    }
  }
}

std::optional<std::vector<std::string>> ScriptEngine::on_typed_line(std::string_view line) {
  State& s = *s_;
  if (s.L == nullptr) return std::nullopt;
  const std::string folded_line = fold_case(line);
  for (std::size_t i = 0; i < s.aliases.size(); ++i) {
    Alias& a = s.aliases[i];
    if (!a.enabled || a.stopped) continue;
    std::vector<std::string> captures;
    if (a.regex) {
      PatternSet& pattern = *s.alias_patterns[i];
      std::vector<int> candidates;
      pattern.candidates(line, candidates);
      if (candidates.empty() || !pattern.match(0, &captures)) continue;
    } else {
      // The first word as typed; everything after it is %1.
      const std::string_view typed = a.case_sensitive ? line : std::string_view(folded_line);
      const std::string_view word = a.case_sensitive ? std::string_view(a.match) : a.folded;
      if (!typed.starts_with(word)) continue;
      if (typed.size() > word.size() && typed[word.size()] != ' ') continue;
      captures.emplace_back(line);
      captures.emplace_back(strip_space(line.substr(word.size())));
    }
    std::vector<std::string> commands;
    for (const auto& command : a.send) commands.push_back(expand(command, captures));
    if (a.action != LUA_NOREF) {
      lua_rawgeti(s.L, LUA_REGISTRYINDEX, a.action);
      s.push_match(captures, line);
      s.run(1, 0, s.config.call_budget, &a);
    }
    return commands;
  }
  return std::nullopt;
}

void ScriptEngine::run_key(std::size_t index) {
  State& s = *s_;
  if (s.L == nullptr || index >= s.keys.size()) return;
  Key& k = s.keys[index];
  if (!k.enabled || k.stopped) return;
  s.run_definition(k, {}, "");
}

std::vector<ScriptEngine::TriggerInfo> ScriptEngine::triggers() const {
  std::vector<TriggerInfo> out;
  for (const Trigger& t : s_->triggers) {
    out.push_back({t.match, t.group, t.regex, t.enabled && !t.stopped, t.where});
  }
  return out;
}

bool ScriptEngine::set_trigger_enabled(std::size_t index, bool enabled) {
  if (index >= s_->triggers.size()) return false;
  Trigger& t = s_->triggers[index];
  t.enabled = enabled;
  // Switching a stopped trigger on again is the player's say.
  if (enabled) t.stopped = false;
  return t.enabled;
}

nlohmann::json ScriptEngine::vars() const {
  lua_State* L = s_->L;
  if (L == nullptr || s_->vars_ref == LUA_NOREF) return nlohmann::json::object();
  // The script may have put another table in the global's place; that one counts.
  lua_getglobal(L, "vars");
  nlohmann::json out = lua_type(L, -1) == LUA_TTABLE ? json_of(L, -1, 0) : nlohmann::json::object();
  lua_pop(L, 1);
  if (out.is_array() || out.is_null()) out = nlohmann::json::object();
  return out;
}

void ScriptEngine::save_vars_now() {
  State& s = *s_;
  if (s.L == nullptr) return;
  const nlohmann::json now = vars();
  std::string text = now.dump();
  if (text == s.last_saved_vars) return;
  s.last_saved_vars = std::move(text);
  if (s.host.save_vars) {
    try {
      s.host.save_vars(now);
    } catch (...) {
    }
  }
}

}  // namespace quorinth
