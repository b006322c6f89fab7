#pragma once
// Keyboard accelerators without a toolkit: modifier flags, key codes and the shortcut texts
// written after the tab of a menu label. The interface layer turns these into its own
// accelerator entries; nothing here knows about windows.

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace quorinth {

// Modifier flags of an accelerator. kAccelControl is the physical Control key on every
// system; kAccelCommand is the macOS Command key and is never produced elsewhere.
enum AccelFlags : unsigned {
  kAccelNone = 0,
  kAccelAlt = 1u << 0,  // Option on macOS
  kAccelShift = 1u << 1,
  kAccelControl = 1u << 2,
  kAccelCommand = 1u << 3,
};

struct AccelKey {
  enum class Kind {
    character,     // value: 'A'..'Z' or '0'..'9' on the main keyboard
    function,      // value: 1..12
    keypad_digit,  // value: 0..9
    tab,
    scroll_lock,
  };
  Kind kind = Kind::character;
  int value = 0;

  friend auto operator<=>(const AccelKey&, const AccelKey&) = default;
};

struct Accelerator {
  unsigned flags = kAccelNone;
  AccelKey key;

  friend auto operator<=>(const Accelerator&, const Accelerator&) = default;
};

// "Ctrl+Shift+O", "F7", "Shift+F10": readable form for messages and test failures.
std::string describe(const Accelerator& accelerator);

// Which modifiers the client's key groups use on a platform kind (tested by "mac").
struct ModifierMapping {
  unsigned control = kAccelControl;        // "Ctrl" in labels and extra entries
  unsigned history_digit = kAccelControl;  // output history digits
  unsigned recall_digit = kAccelAlt;       // command recall digits
  // Whether key handlers must read the event's raw Control state: on macOS the toolkit's
  // Control state reports Command.
  bool read_raw_control = false;
};
ModifierMapping modifier_mapping(std::string_view platform_kind);

// The Control state a key handler acts on. `raw_control_down` is empty when the toolkit cannot
// tell, which on macOS counts as not pressed.
bool physical_ctrl_down(const ModifierMapping& mapping, bool control_down,
                        std::optional<bool> raw_control_down);

// The accelerator a label's shortcut text names, or nothing for texts that are only reminders
// of typed commands ("DND", "Changelogs"). Hyphens count as plus signs.
std::optional<Accelerator> parse_shortcut(std::string_view text,
                                          const ModifierMapping& mapping = {});

}  // namespace quorinth
