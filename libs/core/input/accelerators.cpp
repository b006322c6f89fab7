/*
 * Builds the list of extra keys in one call: a fixed set of letter and F3 chords first, then two
 * blocks of digit keys, then Tab, Scroll Lock and the remaining function keys. The helpers only
 * assemble values; the platform enters through `modifier_mapping`, whose result supplies the
 * control flag and the two digit modifiers. Alt and Shift use fixed flags, and nothing is kept
 * between calls.
 */
#include "core/input/accelerators.h"

namespace quorinth {
namespace {

Accelerator chord(unsigned flags, char letter) {
  return Accelerator{flags, AccelKey{AccelKey::Kind::character, letter}};
}

Accelerator function_key(unsigned flags, int n) {
  return Accelerator{flags, AccelKey{AccelKey::Kind::function, n}};
}

// Runs n from 1 to 10 so that the 0 key comes last: n = 10 gives digit 0, a name ending in "0" and
// argument 10. The argument carries n and not the digit, so code that reads it must not expect 0.
void add_digits(std::vector<ExtraAccelEntry>& out, const std::string& prefix, unsigned flags) {
  for (int n = 1; n <= 10; ++n) {
    const int digit = n % 10;
    const std::string name = prefix + std::to_string(digit);
    out.push_back({name, chord(flags, static_cast<char>('0' + digit)), n});
    out.push_back({name, Accelerator{flags, AccelKey{AccelKey::Kind::keypad_digit, digit}}, n});
  }
}

}  // namespace

std::vector<ExtraAccelEntry> extra_accel_entries(std::string_view platform_kind) {
  const auto mapping = modifier_mapping(platform_kind);
  const unsigned ctrl = mapping.control;
  std::vector<ExtraAccelEntry> out = {
      {"CTRL_F", chord(ctrl, 'F')},
      {"ALT_R", chord(kAccelAlt, 'R')},
      {"ALT_O", chord(kAccelAlt, 'O')},
      {"ALT_C", chord(kAccelAlt, 'C')},
      {"CTRL_SHIFT_O", chord(ctrl | kAccelShift, 'O')},
      {"CTRL_SHIFT_B", chord(ctrl | kAccelShift, 'B')},
      {"CTRL_SHIFT_ALT_C", chord(ctrl | kAccelShift | kAccelAlt, 'C')},
      {"ALT_T", chord(kAccelAlt, 'T')},
      {"ALT_F", chord(kAccelAlt, 'F')},
      {"ALT_N", chord(kAccelAlt, 'N')},
      {"CTRL_M", chord(ctrl, 'M')},
      {"CTRL_L", chord(ctrl, 'L')},
      {"CTRL_S", chord(ctrl, 'S')},
      {"ALT_S", chord(kAccelAlt, 'S')},
      {"ALT_B", chord(kAccelAlt, 'B')},
      {"F3", function_key(kAccelNone, 3)},
      {"SHIFT_F3", function_key(kAccelShift, 3)},
  };
  add_digits(out, "HISTORY_DIGIT_", mapping.history_digit);
  add_digits(out, "RECALL_DIGIT_", mapping.recall_digit);
  out.push_back({"TAB", Accelerator{kAccelNone, AccelKey{AccelKey::Kind::tab, 0}}});
  out.push_back({"SCROLL_LOCK", Accelerator{kAccelNone, AccelKey{AccelKey::Kind::scroll_lock, 0}}});
  for (int n : {9, 10, 11, 12, 5, 6, 7}) {
    out.push_back({"F" + std::to_string(n), function_key(kAccelNone, n)});
  }
  out.push_back({"SHIFT_F1", function_key(kAccelShift, 1)});
  out.push_back({"SHIFT_F2", function_key(kAccelShift, 2)});
  return out;
}

}  // namespace quorinth
