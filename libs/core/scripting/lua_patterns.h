#pragma once
// Lua's string matching (find, match, gmatch, gsub) runs in C, where the instruction budget of
// a script call cannot reach it, and a pattern with several repetitions can take hours on one
// long line. These take the library's place in the sandbox and refuse a pattern whose worst
// case over the subject is beyond what a call may spend.

#include <cstddef>

struct lua_State;

namespace quorinth {

// The most steps a pattern's worst case may take: its repetitions' count as the power of the
// subject's length.
inline constexpr double LUA_PATTERN_STEPS_MAX = 1e9;

// Whether `pattern` may run over a subject of `length` bytes.
bool lua_pattern_affordable(const char* pattern, std::size_t pattern_length, std::size_t length);

// Replaces find, match, gmatch and gsub of the string table at `index` with guarded ones.
void install_counted_patterns(lua_State* L, int index);

}  // namespace quorinth
