// Random "#$#Buffers" lines into the buffers, each followed by a reading key the input picks, so
// the cursors move through buffers that grow, shrink and vanish. Besides the sanitizers it
// checks that a line either lands in a buffer or is answered with the parse error.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/buffers/buffer_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string clipboard;
  quorinth::Buffering buffers(quorinth::Buffering::Hooks{
      [] { return true; }, [] { return std::string("2024-05-01 21:03:09"); },
      [&clipboard](const std::string& text) { clipboard = text; }});

  // Lines end at LF; the byte after each line picks the key pressed after it.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (std::size_t from = 0; from < input.size();) {
    const std::size_t end = std::min(input.find('\n', from), input.size());
    const std::string line = "#$#Buffers" + std::string(input.substr(from, end - from)) + "\n";
    const unsigned key = end + 1 < input.size() ? static_cast<unsigned char>(input[end + 1]) : 0;
    from = end + 2;

    const std::size_t count = buffers.buffer_count();
    if (const auto error = buffers.parse_buffer(line)) {
      if (*error != "Parse error: not enough parts." || buffers.buffer_count() != count) {
        std::abort();
      }
    } else if (buffers.buffer_count() < 1 || buffers.current_buffer().empty()) {
      std::abort();
    }

    const std::string term(input.substr(from < input.size() ? from : input.size(), 2));
    switch (key % 16) {
      case 0: buffers.scroll_up(); break;
      case 1: buffers.scroll_down(); break;
      case 2: buffers.top_of_buffer(); break;
      case 3: buffers.end_of_buffer(); break;
      case 4: buffers.next_buffer(); break;
      case 5: buffers.previous_buffer(); break;
      case 6: buffers.list_buffers(); break;
      case 7: buffers.tell_buffer(); break;
      case 8: buffers.length_of_buffer(); break;
      case 9: buffers.copy_buffer(); buffers.copy_from_buffer(); break;
      case 10: buffers.select_all(); break;
      case 11: buffers.delete_buffer(); break;
      case 12: if (key > 200) buffers.delete_all(); break;
      case 13: buffers.search_for_buffer(term); break;
      case 14: buffers.search_buffers(term); break;
      default: buffers.search_current_buffer(term); break;
    }
  }
  return 0;
}
