#pragma once
// The buffer keys of both panes: one dispatcher sees each key before the pane does, takes the
// keys of the buffer table (when buffers are allowed) and speaks the store's answer. Readouts
// are spoken only, never written to the output pane. Interface thread only.

#include <functional>
#include <string>
#include <string_view>

#include "core/buffers/buffer_store.h"

namespace quorinth {

// The keys the table names; everything else is `other`. Letters come as `letter` with the
// letter in either case.
enum class BufferKeyCode {
  up,
  down,
  left,
  right,
  home,
  end,
  backspace,
  comma,
  period,
  letter,
  other
};

struct BufferKeyPress {
  bool shift = false;
  bool ctrl = false;  // the physical Control key on every system
  bool alt = false;   // Option on macOS
  BufferKeyCode code = BufferKeyCode::other;
  char letter = 0;
};

struct BufferKeyHooks {
  std::function<bool()> buffers_allowed;
  // announce_to_screen_reader(answer, 0)
  std::function<void(const std::string&)> speak;
  // Stops what the speech back end is saying; nothing when there is no back end yet.
  std::function<void()> stop_speech;
};

// True when the key was taken. `platform_kind` as the client's platform kind ("mac", …).
bool handle_buffer_commands(std::string_view platform_kind, const BufferKeyPress& key,
                            Buffering& store, const BufferKeyHooks& hooks);

}  // namespace quorinth
