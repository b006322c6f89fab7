// Random server lines through the edit-block capture. What must hold for any input: the file
// stem is safe on every system, a completed body holds exactly the lines fed, and the body sent
// back never carries a line the server would take as the end of the block or as a command.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/edit/simple_edit.h"

namespace {

void check_stem(const std::string& stem) {
  if (stem.empty() || stem.front() == '.' || stem.back() == '.' || stem.front() == ' ' ||
      stem.back() == ' ') {
    std::abort();
  }
  for (char c : stem) {
    if (static_cast<unsigned char>(c) < 32 ||
        std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) {
      std::abort();
    }
  }
  if (quorinth::safe_file_stem(stem) != stem) std::abort();
}

void check_upload(const std::string& body, std::size_t lines_fed) {
  std::size_t breaks = 0;
  for (char c : body) breaks += c == '\n';
  if (breaks + 1 != lines_fed && !(lines_fed == 0 && body.empty())) std::abort();
  const auto upload = quorinth::upload_lines(body + "\n\n", 2);
  if (!body.empty() && upload.size() != breaks + 1) std::abort();
  for (const std::string& line : upload) {
    if (quorinth::is_edit_block_end(line) || line == "?" || line == "@abort" || line == "@edit") {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quorinth::ToastStuntEditCapture capture;
  std::size_t lines_fed = 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (std::size_t from = 0; from <= input.size();) {
    const std::size_t end = std::min(input.find('\n', from), input.size());
    const std::string_view line = input.substr(from, end - from);
    from = end + 1;
    if (!capture.active()) {
      if (capture.try_begin(line)) {
        check_stem(capture.stem());
        lines_fed = 0;
      }
      continue;
    }
    const auto fed = capture.feed_line(line);
    if (!fed.complete) {
      ++lines_fed;
      continue;
    }
    if (capture.active()) std::abort();
    check_upload(fed.body, lines_fed);
  }
  return 0;
}
