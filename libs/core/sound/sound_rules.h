#pragma once
// What decides whether and how loud a sound plays, apart from the mixer that plays it: the
// least-recently-used cache of decoded sounds, the cache key of a path, the category switches,
// the channel volume, and the per-sound volume offsets the player keeps in "offsets.json".

#include <cstddef>
#include <filesystem>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

namespace quorinth {

// The "sound_cache_max" setting as a capacity: a positive whole number, else 128.
std::size_t sound_cache_capacity(const nlohmann::json& value);

// The absolute path, lowered and with backslashes on Windows (a platform kind containing
// "windows"), where letter case does not tell files apart; unchanged elsewhere.
std::string sound_cache_key(const std::filesystem::path& path, std::string_view platform_kind);

// Whether a category switch keeps the sound silent: "socials" in the path with social sounds
// off, "roundtime" with roundtime sounds off. `path` is already normalised as for the key.
bool silenced_by_category(std::string_view path, bool social_on, bool roundtime_on);

// base x factor + offset / 100, each of base and factor 1.0 when not a number, clamped to 0..1.
double channel_volume(const nlohmann::json& sound_volume, const nlohmann::json& factor,
                      int offset_points);

// Decoded sounds, least recently used first; putting past the capacity drops the oldest one.
// Not locked: the player holds its sound lock around every use.
template <typename Chunk>
class LruSoundCache {
 public:
  explicit LruSoundCache(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  std::optional<Chunk> get(const std::string& key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    order_.splice(order_.end(), order_, it->second);
    return it->second->second;
  }

  // Answers the chunk that had to leave, if one did, for the caller to release.
  std::optional<Chunk> put(const std::string& key, Chunk chunk) {
    std::optional<Chunk> evicted;
    if (const auto it = index_.find(key); it != index_.end()) {
      evicted = std::move(it->second->second);
      order_.erase(it->second);
      index_.erase(it);
    }
    order_.emplace_back(key, std::move(chunk));
    index_[key] = std::prev(order_.end());
    if (order_.size() > capacity_) {
      evicted = std::move(order_.front().second);
      index_.erase(order_.front().first);
      order_.pop_front();
    }
    return evicted;
  }

  // Everything, oldest first, for the caller to release.
  std::list<std::pair<std::string, Chunk>> clear() {
    index_.clear();
    return std::exchange(order_, {});
  }

  // The entry of `key`, if there is one, for the caller to release.
  std::optional<Chunk> erase(const std::string& key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    std::optional<Chunk> erased = std::move(it->second->second);
    order_.erase(it->second);
    index_.erase(it);
    return erased;
  }

  // Without making the entry more recent.
  bool contains(const std::string& key) const { return index_.count(key) != 0; }

  std::size_t size() const { return order_.size(); }
  std::size_t capacity() const { return capacity_; }

 private:
  std::size_t capacity_;
  std::list<std::pair<std::string, Chunk>> order_;
  std::unordered_map<std::string, typename std::list<std::pair<std::string, Chunk>>::iterator>
      index_;
};

// The per-sound offsets: "offsets.json" maps a sound's name (file name without folder and
// extension) to a volume offset in percentage points. The file is parsed again only when its
// modification time changes. Any thread.
class SoundOffsets {
 public:
  explicit SoundOffsets(std::filesystem::path file) : file_(std::move(file)) {}

  // 0 when the file is missing or unreadable, the name absent, or its value not a number. A
  // value beyond what an int holds counts as the nearest one that fits.
  int get_sound_offset(const std::filesystem::path& sound);

 private:
  std::filesystem::path file_;
  std::mutex mutex_;
  std::optional<std::filesystem::file_time_type> read_at_;
  nlohmann::json table_ = nlohmann::json::object();
};

}  // namespace quorinth
