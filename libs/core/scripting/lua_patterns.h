#pragma once
// Lua's string matching (find, match, gmatch, gsub) runs in C, where the instruction budget of
// a script call cannot reach it, and a pattern with several repetitions can take hours on one
// long line. These take the library's place in the sandbox: the same matching, with its steps
// counted.

#include <cstddef>

struct lua_State;

namespace quorinth {

// The most steps of the matcher one call may take (some tens of milliseconds).
inline constexpr long long LUA_PATTERN_STEPS_MAX = 20'000'000;

// Replaces find, match, gmatch and gsub of the string table at `index`.
void install_counted_patterns(lua_State* L, int index);

}  // namespace quorinth
