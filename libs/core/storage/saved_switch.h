#pragma once
// A switch as the settings file holds it, for the threads that must not read the interface
// thread's copy of the settings (the watcher, the session logger's writer). The file is what
// every toggle saves at once, so it follows the player's choice; it is read again only when it
// has changed, so asking at every line costs one look at the file's size and time.
//
// Threads: any; one switch may be asked from several threads at once.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace quorinth {

class SavedSwitch {
 public:
  // `key` of settings.json; the table's default, else `missing`, while the file lacks it.
  SavedSwitch(std::string key, bool missing);
  bool on();

 private:
  struct Stamp {
    std::filesystem::file_time_type written;
    std::uintmax_t size = 0;
    bool operator==(const Stamp&) const = default;
  };

  std::mutex mutex_;
  const std::string key_;
  const bool missing_;
  std::optional<Stamp> read_at_;
  bool value_ = false;
};

}  // namespace quorinth
