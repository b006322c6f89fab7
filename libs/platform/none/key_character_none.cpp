#include "platform/key_character.h"

namespace quorinth::platform {

// Read-only text controls here report typed characters as character events.
std::optional<char32_t> typed_character_of_key_down(const wxKeyEvent&) { return std::nullopt; }

}  // namespace quorinth::platform
