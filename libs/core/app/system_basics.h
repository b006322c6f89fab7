#pragma once
// Small facts and calls whose form differs per system, for code that is otherwise the same
// everywhere. Supplied by the system layer (libs/platform).

#include <cstdint>
#include <ctime>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace quorinth {

// The local calendar time of a moment; safe to call from any thread.
std::tm local_time(std::time_t moment);

// This process's id, as the system's process listings show it.
long current_process_id();

// The size of a memory page, for figures the system counts in pages.
std::uint64_t memory_page_size();

// How lines end in the text files the player reads with other programs (the session logs).
std::string_view text_file_line_end();

// The characters that let a single name reach outside its folder: the separators, and where
// the system has them, drive and stream marks.
std::string_view characters_leaving_folder();

// The home folder from the user database, without reading the environment; nothing where the
// system has no such database.
std::optional<std::filesystem::path> user_home_folder();

// Writes `bytes` into a file created by this very call, so that two writers never take the
// same name: `exists` when the name is taken already, and nothing is written then.
enum class NewFile { written, exists, failed };
NewFile write_new_file(const std::filesystem::path& file, std::string_view bytes);

// A file read from start to end in pieces, closed with the object and never handed on to the
// programs the client starts meanwhile.
class ReadOnlyFile {
 public:
  // Throws std::system_error when the file cannot be opened.
  explicit ReadOnlyFile(const std::filesystem::path& file);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // Up to `room` bytes into `into`; 0 at the end. Throws std::system_error when it cannot read.
  std::size_t read_some(char* into, std::size_t room);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace quorinth
