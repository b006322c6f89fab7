#pragma once
// The character a key press types, read from the key-down event itself, on systems whose
// read-only text controls never turn key presses into character events.

#include <optional>

class wxKeyEvent;

namespace quorinth::platform {

// Nothing where character events arrive as usual, or when the key types no character.
std::optional<char32_t> typed_character_of_key_down(const wxKeyEvent& event);

}  // namespace quorinth::platform
