#include "core/scripting/lua_patterns.h"

#include <lua.hpp>

#include <cmath>
#include <cstddef>

namespace quorinth {
namespace {

constexpr const char* GUARDED[] = {"find", "match", "gmatch", "gsub"};

// Repetitions that can each take any number of characters: "*", "+" and "-" after a single
// character class. "%b" and "%f" take one pass.
int repetitions(const char* p, std::size_t n) {
  int count = 0;
  std::size_t i = 0;
  while (i < n) {
    const char c = p[i];
    std::size_t end = i + 1;
    if (c == '%') {
      if (i + 1 >= n) break;
      const char e = p[i + 1];
      if (e == 'b') {
        i += 4;
        continue;
      }
      if (e == 'f') {
        // A frontier: its set follows.
        i += 2;
        if (i < n && p[i] == '[') {
          ++i;
          if (i < n && p[i] == '^') ++i;
          if (i < n) ++i;
          while (i < n && p[i] != ']') i += (p[i] == '%') ? 2 : 1;
          ++i;
        }
        continue;
      }
      end = i + 2;
    } else if (c == '[') {
      end = i + 1;
      if (end < n && p[end] == '^') ++end;
      if (end < n) ++end;  // a first "]" is a member
      while (end < n && p[end] != ']') end += (p[end] == '%') ? 2 : 1;
      ++end;
    } else if (c == '(' || c == ')' || c == '^' || c == '$') {
      ++i;
      continue;
    }
    if (end < n && (p[end] == '*' || p[end] == '+' || p[end] == '-')) {
      ++count;
      ++end;
    } else if (end < n && p[end] == '?') {
      ++end;
    }
    i = end;
  }
  return count;
}

template <int Slot>
int guarded(lua_State* L) {
  std::size_t length = 0;
  std::size_t pattern_length = 0;
  const char* subject = luaL_checklstring(L, 1, &length);
  const char* pattern = luaL_checklstring(L, 2, &pattern_length);
  (void)subject;
  // A plain find never reads the pattern as one.
  const bool plain = Slot == 0 && lua_toboolean(L, 4) != 0;
  if (!plain && !lua_pattern_affordable(pattern, pattern_length, length)) {
    return luaL_error(L, "the pattern %s has too many repetitions for a text of %d characters",
                      pattern, static_cast<int>(length));
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

}  // namespace

bool lua_pattern_affordable(const char* pattern, std::size_t pattern_length, std::size_t length) {
  const int count = repetitions(pattern, pattern_length);
  if (count <= 1) return true;
  // Each repetition may try every length, from every starting place.
  const bool anchored = pattern_length > 0 && pattern[0] == '^';
  const double power = count + (anchored ? 0 : 1);
  return std::pow(static_cast<double>(length) + 1.0, power) <= LUA_PATTERN_STEPS_MAX;
}

void install_counted_patterns(lua_State* L, int index) {
  index = lua_absindex(L, index);
  const lua_CFunction wrappers[] = {guarded<0>, guarded<1>, guarded<2>, guarded<3>};
  for (int i = 0; i < 4; ++i) {
    lua_getfield(L, index, GUARDED[i]);
    lua_pushcclosure(L, wrappers[i], 1);
    lua_setfield(L, index, GUARDED[i]);
  }
}

}  // namespace quorinth
