#pragma once
// The out-of-band command handler of a connection: plays the sounds the server asks for and
// answers the server's greeting with the handshake. One per connection object, for its life.
//
// Threads: process_client_command, handle_sound_path, handle_handshake and network_lag run on
// the interface thread. queue_sound may be called from any thread; it never blocks on the
// player. A worker thread named "ClientSoundWorker", started with the first sound, finds the
// variants of each requested sound, picks one (Options::pick runs there) and is the only caller
// of Hooks::play_sound. The destructor waits for a sound being started to return.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorinth {

inline constexpr std::size_t SOUND_QUEUE_MAX = 256;

// Where the server's sound requests may lead: files under the application directory only.
// Answers the existing files that may play for `request` (a path relative to `app_directory`,
// with either kind of slash): every file of its folder named like "{stem}*.{extension}", or the
// exact file when no name fits. Folders, and names when none fits exactly, are matched without
// regard to letter case where the file system tells case apart. Empty for an absolute path, a path that leaves
// `app_directory` (also through a symbolic link) or a request naming nothing that exists.
// The answer is sorted and holds absolute paths.
std::vector<std::filesystem::path> sound_candidates(std::string_view request,
                                                    const std::filesystem::path& app_directory,
                                                    bool names_ignore_case);

class client_parser {
 public:
  struct Hooks {
    // Sends one protocol line to the server; the connection adds the line end.
    std::function<void(const std::string&)> send_data;
    // Host name of the connection object, compared exactly with home_server_host().
    std::function<std::string()> connection_host;
    // Starts one sound (an absolute path) and returns once it has started. Worker thread only.
    std::function<void(const std::filesystem::path&)> play_sound;
    // The same with a volume factor other than 1 (a player's script asked for it); when empty,
    // such a sound plays through play_sound at the usual volume.
    std::function<void(const std::filesystem::path&, double volume)> play_sound_at;
  };

  struct Options {
    // Monotonic time for the once-per-5-seconds queue-full record; steady_clock when empty.
    std::function<std::chrono::steady_clock::time_point()> now;
    // Index in [0, count) of the variant to play; uniformly random when empty.
    std::function<std::size_t(std::size_t count)> pick;
    // Whether sound file names match regardless of letter case; when unset, as the platform
    // does (Windows).
    std::optional<bool> names_ignore_case;
  };

  static constexpr std::chrono::seconds QUEUE_FULL_REPORT_INTERVAL{5};

  explicit client_parser(Hooks hooks);
  client_parser(Hooks hooks, Options options);
  ~client_parser();

  client_parser(const client_parser&) = delete;
  client_parser& operator=(const client_parser&) = delete;

  void process_client_command(std::string_view text);
  // Queues the request; its variants are found on the worker, and a request that names no
  // usable file plays nothing.
  void handle_sound_path(std::string_view path, double volume = 1.0);
  // Drops the sound when the queue is full or no worker can be started.
  void queue_sound(std::filesystem::path file);
  void handle_handshake();
  void network_lag();

 private:
  // A file to play, or a server's request whose variants the worker finds.
  struct QueuedSound {
    std::filesystem::path file;
    std::optional<std::string> request;
    double volume = 1.0;
  };
  void enqueue(QueuedSound sound);
  void play_request(const std::string& request, double volume);
  void play_file(const std::filesystem::path& file, double volume);
  bool _ensure_sound_worker();
  void _sound_worker_loop();
  std::size_t pick_index(std::size_t count);

  Hooks hooks_;
  Options options_;
  bool names_ignore_case_ = false;
  std::mt19937 random_;

  std::mutex worker_mutex_;  // guards starting the worker
  std::thread worker_;
  std::atomic<bool> worker_alive_{false};

  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::deque<QueuedSound> queue_;
  bool stopping_ = false;
  std::optional<std::chrono::steady_clock::time_point> last_full_report_;
};

}  // namespace quorinth
