#pragma once
// Named message buffers the server fills with "#$#Buffers | name | message" lines: channel talk,
// whispers, notices. Each buffer keeps every message with its arrival time and a reading cursor
// that follows the newest message until the player steps through the buffer. Every operation
// answers the text to speak; nothing here writes to the output pane. Nothing is saved, and
// nothing is limited: buffers live until deleted or until the client exits.
//
// Interface thread only (the dispatcher, the keys and the typed commands all run there).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorinth {

class Buffering {
 public:
  struct Hooks {
    // The "log_timestamp" setting, read afresh at every readout and copy.
    std::function<bool()> timestamps_on;
    // The local time now as "2024-05-01 21:03:09". Empty: the real clock.
    std::function<std::string()> now_stamp = {};
    // Puts plain text on the clipboard; a clipboard that cannot be opened copies nothing.
    std::function<void(const std::string&)> copy_to_clipboard;
  };

  explicit Buffering(Hooks hooks);

  // A server line from "#$#Buffers" on, its line break still attached. Answers
  // "Parse error: not enough parts." for a line without a name and a message (nothing stored).
  std::optional<std::string> parse_buffer(std::string_view text);
  void add_to_buffer(std::string_view buffer_name, std::string msg);

  std::string scroll_up();
  std::string scroll_down();
  std::string top_of_buffer();
  std::string end_of_buffer();
  std::string next_buffer();
  std::string previous_buffer();
  std::string list_buffers() const;
  std::string tell_buffer() const;
  std::string length_of_buffer() const;
  std::string count_all_buffers() const;
  std::string copy_buffer() const;
  std::string copy_from_buffer() const;
  std::string select_all() const;
  std::string delete_buffer();
  std::string delete_all();
  std::string search_for_buffer(std::string_view text);
  std::string search_buffers(std::string_view text) const;
  std::string search_current_buffer(std::string_view text) const;
  // One announcement per piece: each line, each line break, and an empty line after each group.
  static std::vector<std::string> buffer_help();

  std::size_t buffer_count() const { return buffers_.size(); }
  const std::string& current_buffer() const { return current_buffer_; }

 private:
  struct Message {
    std::string text;
    std::string stamp;
  };
  struct Buffer {
    std::string name;
    std::vector<Message> messages;
    std::size_t index = 0;
    int pos = 0;  // 0 while the cursor follows the newest message
  };

  Buffer* find(std::string_view name);
  Buffer* current();
  const Buffer* current() const;
  std::size_t current_slot() const;
  std::string rendered(const Message& message) const;
  std::string clipboard_text(const Message& message) const;
  std::string readout(const Buffer& buffer, std::string_view prefix) const;
  std::string stamp_now() const;

  Hooks hooks_;
  std::vector<Buffer> buffers_;  // in the order each name first arrived
  std::string current_buffer_;
};

}  // namespace quorinth
