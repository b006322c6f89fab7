#pragma once
// The frame-wide keys that no menu label names, and the one accelerator table the frame
// installs: the entries derived from menu labels first, these after them, so a key written in
// a label does exactly what the menu item does.

#include <string>
#include <string_view>
#include <vector>

#include "core/input/shortcut.h"

namespace quorinth {

// One registration of `setup_accelerators`. Digit keys are registered twice under one name
// (main row and keypad); both share the name's command id.
struct ExtraAccelEntry {
  std::string name;  // "CTRL_F", "HISTORY_DIGIT_0", "F12", ...
  Accelerator accelerator;
  int argument = 0;  // n for the digit entries: 1..9, and 10 for the 0 key

  friend bool operator==(const ExtraAccelEntry&, const ExtraAccelEntry&) = default;
};

// All extra entries in registration order, with the platform's modifiers.
std::vector<ExtraAccelEntry> extra_accel_entries(std::string_view platform_kind);

// One entry of the installed table.
struct AccelTableEntry {
  Accelerator accelerator;
  int command_id = 0;

  friend bool operator==(const AccelTableEntry&, const AccelTableEntry&) = default;
};

}  // namespace quorinth
