/*
 * Keeps messages in named buffers and turns each request into a sentence to speak. A server line
 * is split into name and message, stamped and appended; the reading, copying and searching methods
 * then work from the same list. The current buffer is remembered by name and looked up again on
 * each use, so no index goes stale when buffers are erased. A buffer is created together with its
 * first message and messages are not removed singly, which is why the code can take the last
 * message without checking for an empty buffer.
 */
#include "core/buffers/buffer_store.h"

#include <ctime>
#include <utility>

#include "core/app/session_clock.h"
#include "core/commands/info_commands.h"
#include "core/text/text_lines.h"
#include "core/text/utf8.h"

namespace quorinth {
namespace {

constexpr std::string_view SEPARATOR = " | ";
constexpr const char* NO_BUFFERS = "No buffers.";

std::string local_stamp_now() {
  const std::tm local = local_time(std::time(nullptr));
  char text[32];
  // The text takes 19 characters, well inside the array. strftime returns the length written, or 0
  // if it did not fit, which would give an empty stamp.
  const auto size = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, size);
}

// Measures the text after UTF-8 decoding instead of in bytes, for the three-character minimum of
// the searches.
std::size_t characters(std::string_view text) { return decode_utf8(text).size(); }

std::string join(const std::vector<std::string>& pieces, std::string_view with) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += with;
    out += pieces[i];
  }
  return out;
}

// Drops line breaks at both ends but leaves inner ones and spaces alone. Text made only of line
// breaks gives an empty view.
std::string_view without_outer_line_breaks(std::string_view text) {
  const auto first = text.find_first_not_of("\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of("\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

Buffering::Buffering(Hooks hooks) : hooks_(std::move(hooks)) {}

// Cuts at the first two separators only, so a message may contain more of them: "#$#Buffers | Chat
// | a | b" stores "a | b" under "Chat". The message keeps its line break, which is removed when it
// is read out or copied.
std::optional<std::string> Buffering::parse_buffer(std::string_view text) {
  const auto first = text.find(SEPARATOR);
  const auto second =
      first == std::string_view::npos ? first : text.find(SEPARATOR, first + SEPARATOR.size());
  if (second == std::string_view::npos) return "Parse error: not enough parts.";
  const std::string_view name =
      strip_space(text.substr(first + SEPARATOR.size(), second - first - SEPARATOR.size()));
  // An empty name would read as "no current buffer"; such a line is as good as malformed.
  if (name.empty()) return "Parse error: not enough parts.";
  add_to_buffer(name, std::string(text.substr(second + SEPARATOR.size())));
  return std::nullopt;
}

// Appends to the buffer of that name, creating it at the end of the list if needed. The name is
// trimmed first, so " Chat " and "Chat" are one buffer.
void Buffering::add_to_buffer(std::string_view buffer_name, std::string msg) {
  const std::string_view name = strip_space(buffer_name);
  const bool was_empty = buffers_.empty();
  Buffer* buffer = find(name);
  if (buffer == nullptr) {
    buffers_.push_back(Buffer{std::string(name), {}, 0, 0});
    buffer = &buffers_.back();
  }
  // The time is stored whatever the timestamp setting says, so switching it on later also shows
  // the times of older messages.
  buffer->messages.push_back(Message{std::move(msg), stamp_now()});
  // While pos is 0 the cursor moves along to the new message; after a step through the buffer it
  // stays put.
  if (buffer->pos == 0) buffer->index = buffer->messages.size() - 1;
  // Only the first buffer in an empty store becomes current by arriving. Later ones do not pull
  // the player away from the buffer being read.
  if (was_empty) current_buffer_ = buffer->name;
}

std::string Buffering::scroll_up() {
  Buffer* buffer = current();
  if (buffer == nullptr) return NO_BUFFERS;
  // Already at the oldest message: it is read again, and the check keeps the unsigned index from
  // wrapping below zero.
  if (buffer->index == 0) return readout(*buffer, "Top: ");
  --buffer->index;
  // From now on arriving messages leave the index alone. With three messages and the cursor on the
  // last, this step reads "[2/3]" and the next one "Top: " with "[1/3]".
  buffer->pos = 1;
  return readout(*buffer, buffer->index == 0 ? "Top: " : "");
}

std::string Buffering::scroll_down() {
  Buffer* buffer = current();
  if (buffer == nullptr) return NO_BUFFERS;
  const std::size_t last = buffer->messages.size() - 1;
  // At the newest message the cursor stays and the message is repeated with its prefix.
  if (buffer->index >= last) return readout(*buffer, "Bottom: ");
  ++buffer->index;
  buffer->pos = 1;
  return readout(*buffer, buffer->index == last ? "Bottom: " : "");
}

std::string Buffering::top_of_buffer() {
  Buffer* buffer = current();
  if (buffer == nullptr) return NO_BUFFERS;
  buffer->index = 0;
  return readout(*buffer, "Top: ");
}

std::string Buffering::end_of_buffer() {
  Buffer* buffer = current();
  if (buffer == nullptr) return NO_BUFFERS;
  buffer->index = buffer->messages.size() - 1;
  return readout(*buffer, "Bottom: ");
}

std::string Buffering::next_buffer() {
  if (buffers_.empty()) return NO_BUFFERS;
  if (buffers_.size() == 1) return "No next buffer.";
  // Wraps around: from slot 2 of three, (2 + 1) % 3 leads back to slot 0.
  current_buffer_ = buffers_[(current_slot() + 1) % buffers_.size()].name;
  return current_buffer_;
}

std::string Buffering::previous_buffer() {
  if (buffers_.empty()) return NO_BUFFERS;
  if (buffers_.size() == 1) return "No previous buffer.";
  const std::size_t slot = current_slot();
  // Slot 0 is handled apart, since subtracting 1 from an unsigned zero would give a huge index.
  current_buffer_ = buffers_[slot == 0 ? buffers_.size() - 1 : slot - 1].name;
  return current_buffer_;
}

std::string Buffering::list_buffers() const {
  if (buffers_.empty()) return NO_BUFFERS;
  const std::string total = format_thousands(static_cast<long long>(buffers_.size()));
  if (buffers_.size() == 1) return buffers_[0].name + ". - Total: " + total;
  if (buffers_.size() == 2) {
    return buffers_[0].name + " and " + buffers_[1].name + ". - Total: " + total;
  }
  std::string out;
  // Stops before the last name, which is added after "and": three buffers read "A, B and C".
  for (std::size_t i = 0; i + 1 < buffers_.size(); ++i) {
    if (i > 0) out += ", ";
    out += buffers_[i].name;
  }
  return out + " and " + buffers_.back().name + ". Total: " + total;
}

std::string Buffering::tell_buffer() const {
  if (buffers_.empty()) return NO_BUFFERS;
  return "Current buffer: " + current_buffer_;
}

std::string Buffering::length_of_buffer() const {
  if (buffers_.empty()) return "No active buffers.";
  const Buffer* buffer = current();
  if (buffer == nullptr) return "No active buffer.";
  return "Messages in the " + buffer->name +
         " buffer: " + format_thousands(static_cast<long long>(buffer->messages.size()));
}

std::string Buffering::count_all_buffers() const {
  if (buffers_.empty()) return NO_BUFFERS;
  long long count = 0;
  for (const Buffer& buffer : buffers_) count += static_cast<long long>(buffer.messages.size());
  return "Number of all messages across your active buffers: " + format_thousands(count);
}

std::string Buffering::copy_buffer() const {
  const Buffer* buffer = current();
  if (buffer == nullptr) return NO_BUFFERS;
  std::vector<std::string> pieces;
  for (const Message& message : buffer->messages) pieces.push_back(clipboard_text(message));
  // Messages keep their inner line breaks here, so one message may fill several lines of the
  // clipboard.
  if (hooks_.copy_to_clipboard) hooks_.copy_to_clipboard(join(pieces, "\r\n"));
  return "Copied buffer to clipboard.";
}

std::string Buffering::copy_from_buffer() const {
  const Buffer* buffer = current();
  if (buffer == nullptr) return NO_BUFFERS;
  if (hooks_.copy_to_clipboard) {
    hooks_.copy_to_clipboard(clipboard_text(buffer->messages[buffer->index]));
  }
  return "Copied message to clipboard.";
}

// Writes each buffer as its name, its messages and a spacer. Unlike copy_buffer it uses the
// readout form, which folds each message onto one line.
std::string Buffering::select_all() const {
  if (buffers_.empty()) return NO_BUFFERS;
  std::vector<std::string> pieces;
  for (const Buffer& buffer : buffers_) {
    pieces.push_back(buffer.name);
    for (const Message& message : buffer.messages) pieces.push_back(rendered(message));
    pieces.emplace_back("\r\n\n");
  }
  if (hooks_.copy_to_clipboard) hooks_.copy_to_clipboard(join(pieces, "\r\n"));
  return "All buffers and contents copied to clipboard.";
}

std::string Buffering::delete_buffer() {
  if (buffers_.empty()) return NO_BUFFERS;
  const std::size_t slot = current_slot();
  buffers_.erase(buffers_.begin() + static_cast<std::ptrdiff_t>(slot));
  if (buffers_.empty()) {
    current_buffer_.clear();
    return NO_BUFFERS;
  }
  // The buffer before the deleted one becomes current, or the new first one if slot 0 went.
  // Deleting B from A, B, C selects A; deleting A selects B.
  current_buffer_ = buffers_[slot == 0 ? 0 : slot - 1].name;
  return "Current buffer is now " + current_buffer_;
}

std::string Buffering::delete_all() {
  if (buffers_.empty()) return NO_BUFFERS;
  buffers_.clear();
  current_buffer_.clear();
  return "All buffers deleted.";
}

// Makes the first buffer, in order of arrival, whose name begins with the text the current one,
// ignoring case, and reads the message at its cursor. Without a match the current buffer stays as
// it was.
std::string Buffering::search_for_buffer(std::string_view text) {
  if (buffers_.empty()) return NO_BUFFERS;
  if (characters(text) < 3) return "Text should be at least 3 characters.";
  const std::string wanted = lower_case(text);
  for (Buffer& buffer : buffers_) {
    if (!lower_case(buffer.name).starts_with(wanted)) continue;
    current_buffer_ = buffer.name;
    // A cursor still following is put on the newest message before reading; one the player has
    // stepped keeps its place.
    if (buffer.pos == 0) buffer.index = buffer.messages.size() - 1;
    return rendered(buffer.messages[buffer.index]) + " - " + std::to_string(buffer.index + 1) +
           "/" + std::to_string(buffer.messages.size());
  }
  return "No buffer found with matching text '" + std::string(text) + "'";
}

// Looks for the text anywhere in the messages of all buffers, ignoring case, and copies the
// matches grouped under their buffer names. Names and stamps are not searched, and neither the
// cursors nor the current buffer change.
std::string Buffering::search_buffers(std::string_view text) const {
  if (buffers_.empty()) return NO_BUFFERS;
  if (characters(text) < 3) return "Try at least 3 characters.";
  const std::string wanted = lower_case(text);
  std::vector<std::string> pieces;
  for (const Buffer& buffer : buffers_) {
    std::vector<std::string> matches;
    for (const Message& message : buffer.messages) {
      if (lower_case(message.text).find(wanted) != std::string::npos) {
        matches.push_back(clipboard_text(message));
      }
    }
    // A buffer without matches adds no heading, so an empty result means that nothing matched
    // anywhere.
    if (matches.empty()) continue;
    pieces.push_back(buffer.name);
    pieces.insert(pieces.end(), matches.begin(), matches.end());
    pieces.emplace_back("\r\n");
  }
  if (pieces.empty()) return "No matches for string '" + std::string(text) + "'";
  if (hooks_.copy_to_clipboard) hooks_.copy_to_clipboard(join(pieces, "\r\n"));
  return "Matches copied to clipboard.";
}

std::string Buffering::search_current_buffer(std::string_view text) const {
  const Buffer* buffer = current();
  if (buffer == nullptr) return NO_BUFFERS;
  if (characters(text) < 3) return "Try at least 3 characters.";
  const std::string wanted = lower_case(text);
  std::vector<std::string> matches;
  for (const Message& message : buffer->messages) {
    if (lower_case(message.text).find(wanted) != std::string::npos) {
      matches.push_back(clipboard_text(message));
    }
  }
  if (matches.empty()) return "No matches for string '" + std::string(text) + "'.";
  if (hooks_.copy_to_clipboard) hooks_.copy_to_clipboard(join(matches, "\r\n"));
  return "Current buffer matches copied to clipboard.";
}

std::vector<std::string> Buffering::buffer_help() {
  static const std::vector<std::vector<std::string>> groups = {
      {"Buffer help:"},
      {"Navigation:", "("},
      {"Switch Buffers:", "ALT+LEFT ARROW (Previous)", "ALT+RIGHT ARROW (Next)"},
      {"Scroll through a buffer:", "ALT+UP ARROW or ALT+COMMA (Older)",
       "ALT+DOWN ARROW or ALT+PERIOD (Newer)", ")"},
      {"Deleting Buffers:", "ALT+BACKSPACE (Current)", "CTRL+ALT+BACKSPACE (All Buffers)"},
      {"Copying Buffers:", "SHIFT+CTRL+ALT+B (Current Message In Current Buffer)",
       "CTRL+ALT+B (All Items In Current Buffer)", "SHIFT+CTRL+ALT+A (All Items In All Buffers)"},
      {"Counting", "CTRL+ALT+M (Count All Items In All Buffers)",
       "SHIFT+CTRL+ALT+L (Number Of Items In Current Buffer)"},
      {"Searching:",
       "CSEARCH <TEXT> (Searches Current Buffer Looking For Text That Matches <text>)",
       "BSEARCH <TEXT> (Searches All Buffers For Text That Matches <text>)"},
      {"Misc:", "BHELP (This Command)", "CTRL+B (Displays Current Buffer)",
       "CTRL+ALT+L (Shows All Active Buffers)"},
  };
  std::vector<std::string> pieces;
  // Each line is followed by its own line break piece, and each group by one more: the first group
  // gives "Buffer help:", "\n", "\n".
  for (const auto& group : groups) {
    for (const auto& line : group) {
      pieces.push_back(line);
      pieces.emplace_back("\n");
    }
    pieces.emplace_back("\n");
  }
  return pieces;
}

// The comparison is exact, so "Chat" and "chat" are separate buffers. The pointer holds only until
// the list grows or shrinks.
Buffering::Buffer* Buffering::find(std::string_view name) {
  for (Buffer& buffer : buffers_) {
    if (buffer.name == name) return &buffer;
  }
  return nullptr;
}

Buffering::Buffer* Buffering::current() {
  return buffers_.empty() ? nullptr : &buffers_[current_slot()];
}

const Buffering::Buffer* Buffering::current() const {
  return buffers_.empty() ? nullptr : &buffers_[current_slot()];
}

// Falls back to 0 when no name matches, and also for an empty list, so callers must rule out an
// empty list before using the result as an index.
std::size_t Buffering::current_slot() const {
  for (std::size_t i = 0; i < buffers_.size(); ++i) {
    if (buffers_[i].name == current_buffer_) return i;
  }
  return 0;
}

// Makes one spoken line of a message: "one\ntwo\n" becomes "one two". The stamp is added after
// trimming and only while the setting is on.
std::string Buffering::rendered(const Message& message) const {
  std::string out;
  for (std::string_view line : split_lines(message.text)) {
    if (!out.empty()) out += ' ';
    out += line;
  }
  out = std::string(strip_space(out));
  if (hooks_.timestamps_on && hooks_.timestamps_on()) out += " - " + message.stamp;
  return out;
}

std::string Buffering::clipboard_text(const Message& message) const {
  std::string out(without_outer_line_breaks(message.text));
  if (hooks_.timestamps_on && hooks_.timestamps_on()) out += " - " + message.stamp;
  return out;
}

// The index must lie within the messages. It counts from 0 but is spoken from 1, so index 1 of
// three reads "[2/3]".
std::string Buffering::readout(const Buffer& buffer, std::string_view prefix) const {
  return std::string(prefix) + rendered(buffer.messages[buffer.index]) + " - [" +
         std::to_string(buffer.index + 1) + "/" + std::to_string(buffer.messages.size()) + "]";
}

std::string Buffering::stamp_now() const {
  return hooks_.now_stamp ? hooks_.now_stamp() : local_stamp_now();
}

}  // namespace quorinth
