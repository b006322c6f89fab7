/*
 * Looks a key press up in constant tables and runs the store operation of the row that matches. On
 * macOS a table of its own is searched first, then the general one, except for the Option keys
 * that edit text there. The answer of the operation goes to the speak hook, and the return value
 * tells the caller whether the key was used up.
 */
#include "core/buffers/buffer_keys.h"

#include <cctype>

namespace quorinth {
namespace {

using Code = BufferKeyCode;
using Operation = std::string (*)(Buffering&);

// One key combination and what it does. The operation is a plain function pointer, which lets the
// tables be constexpr.
struct Row {
  bool shift;
  bool ctrl;
  bool alt;
  Code code;
  char letter;  // for Code::letter
  Operation operation;
  bool stops_speech;
};

bool is(const BufferKeyPress& key, Code code, char letter) {
  if (key.code != code) return false;
  // For keys other than letters the letter is ignored. Rows must give theirs in upper case,
  // because only the pressed letter is converted: 'b' and 'B' both match 'B'. The cast keeps
  // negative char values away from toupper, which does not accept them.
  return code != Code::letter ||
         std::toupper(static_cast<unsigned char>(key.letter)) == static_cast<unsigned char>(letter);
}

std::string older(Buffering& s) { return s.scroll_up(); }
std::string newer(Buffering& s) { return s.scroll_down(); }
std::string next(Buffering& s) { return s.next_buffer(); }
std::string previous(Buffering& s) { return s.previous_buffer(); }
std::string first(Buffering& s) { return s.top_of_buffer(); }
std::string last(Buffering& s) { return s.end_of_buffer(); }
std::string list(Buffering& s) { return s.list_buffers(); }
std::string length(Buffering& s) { return s.length_of_buffer(); }
std::string count_all(Buffering& s) { return s.count_all_buffers(); }
std::string copy_all(Buffering& s) { return s.select_all(); }
std::string copy_current(Buffering& s) { return s.copy_buffer(); }
std::string copy_message(Buffering& s) { return s.copy_from_buffer(); }
std::string remove(Buffering& s) { return s.delete_buffer(); }
std::string remove_all(Buffering& s) { return s.delete_all(); }
std::string tell(Buffering& s) { return s.tell_buffer(); }

// Shift+Control without Alt, on macOS only, where Alt with the arrows moves the caret by words.
constexpr Row kMacRows[] = {
    {true, true, false, Code::up, 0, older, false},
    {true, true, false, Code::down, 0, newer, false},
    {true, true, false, Code::right, 0, next, false},
    {true, true, false, Code::left, 0, previous, false},
    {true, true, false, Code::home, 0, first, false},
    {true, true, false, Code::end, 0, last, false},
    {true, true, false, Code::letter, 'L', list, false},
    {true, true, false, Code::letter, 'M', count_all, false},
    {true, true, false, Code::letter, 'A', copy_all, false},
    {true, true, false, Code::letter, 'C', copy_current, false},
    {true, true, false, Code::letter, 'X', copy_message, false},
    {true, true, false, Code::letter, 'D', remove, false},
    {true, true, false, Code::backspace, 0, remove_all, false},
};

// Every system, tested in this order; each row names every modifier exactly.
constexpr Row kRows[] = {
    {false, false, true, Code::up, 0, older, true},
    {false, false, true, Code::comma, 0, older, true},
    {false, false, true, Code::down, 0, newer, true},
    {false, false, true, Code::period, 0, newer, true},
    {false, true, true, Code::letter, 'L', list, false},
    {true, true, true, Code::letter, 'L', length, false},
    {false, false, true, Code::right, 0, next, false},
    {false, false, true, Code::left, 0, previous, false},
    {false, false, true, Code::backspace, 0, remove, false},
    {false, false, true, Code::home, 0, first, false},
    {false, false, true, Code::end, 0, last, false},
    {true, true, true, Code::letter, 'B', copy_message, false},
    {false, true, true, Code::letter, 'B', copy_current, false},
    {false, true, false, Code::letter, 'B', tell, false},
    {false, true, true, Code::letter, 'M', count_all, false},
    {true, true, true, Code::letter, 'A', copy_all, false},
    {false, true, true, Code::backspace, 0, remove_all, false},
};

// Returns the first row whose three modifiers and key all agree, or null. Modifiers are compared
// for equality, so Control+Alt+L finds the list row and Shift+Control+Alt+L the length row. The
// pointer leads into a constant table and stays valid.
template <std::size_t N>
const Row* match(const Row (&rows)[N], const BufferKeyPress& key) {
  for (const Row& row : rows) {
    if (row.shift == key.shift && row.ctrl == key.ctrl && row.alt == key.alt &&
        is(key, row.code, row.letter)) {
      return &row;
    }
  }
  return nullptr;
}

}  // namespace

bool handle_buffer_commands(std::string_view platform_kind, const BufferKeyPress& key,
                            Buffering& store, const BufferKeyHooks& hooks) {
  // An unset hook counts as not allowed, and the key goes on to the pane.
  if (!hooks.buffers_allowed || !hooks.buffers_allowed()) return false;
  const bool mac = platform_kind.find("mac") != std::string_view::npos;
  const Row* row = mac ? match(kMacRows, key) : nullptr;
  // This must come before the general table, which would otherwise take these keys. Option with
  // comma or period is not in the switch and still scrolls on macOS.
  if (row == nullptr && mac && key.alt && !key.shift && !key.ctrl) {
    switch (key.code) {
      case Code::up:
      case Code::down:
      case Code::right:
      case Code::left:
      case Code::backspace:
      case Code::home:
      case Code::end:
        return false;  // Option with these edits text on macOS
      default:
        break;
    }
  }
  if (row == nullptr) row = match(kRows, key);
  if (row == nullptr) return false;
  // Speech is cut off before the new readout is spoken; the other way round, the readout itself
  // would be silenced.
  if (row->stops_speech && hooks.stop_speech) hooks.stop_speech();
  const std::string answer = row->operation(store);
  if (hooks.speak) hooks.speak(answer);
  // The key counts as taken even when the store only answered that there are no buffers.
  return true;
}

}  // namespace quorinth
