#include "core/sound/sound_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/text/unicode_space.h"

namespace quorinth {
namespace fs = std::filesystem;

std::size_t sound_cache_capacity(const nlohmann::json& value) {
  constexpr std::size_t DEFAULT_CAPACITY = 128;
  if (value.is_number_integer() && value.get<long long>() > 0) {
    return static_cast<std::size_t>(value.get<long long>());
  }
  if (value.is_number_float()) {
    const double v = value.get<double>();
    if (v >= 1 && v <= 1e15 && v == std::trunc(v)) {
      return static_cast<std::size_t>(v);
    }
  }
  return DEFAULT_CAPACITY;
}

std::string sound_cache_key(const fs::path& path, std::string_view platform_kind) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) absolute = path;
  std::string key = absolute.lexically_normal().string();
  if (platform_kind.find("windows") != std::string_view::npos) {
    key = lower_ascii(key);
    std::replace(key.begin(), key.end(), '/', '\\');
  }
  return key;
}

bool silenced_by_category(std::string_view path, bool social_on, bool roundtime_on) {
  return (!social_on && path.find("socials") != std::string_view::npos) ||
         (!roundtime_on && path.find("roundtime") != std::string_view::npos);
}

double channel_volume(const nlohmann::json& sound_volume, const nlohmann::json& factor,
                      int offset_points) {
  const double base = sound_volume.is_number() ? sound_volume.get<double>() : 1.0;
  const double scale = factor.is_number() ? factor.get<double>() : 1.0;
  return std::clamp(base * scale + offset_points / 100.0, 0.0, 1.0);
}

int SoundOffsets::get_sound_offset(const fs::path& sound) {
  const std::string name = sound.stem().string();
  std::error_code error;
  const auto modified = fs::last_write_time(file_, error);
  if (error) return 0;
  std::lock_guard lock(mutex_);
  if (!read_at_ || *read_at_ != modified) {
    std::ifstream in(file_, std::ios::binary);
    if (!in) return 0;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    // A file caught half written fails to parse; the next sound tries again.
    if (parsed.is_discarded()) return 0;
    table_ = parsed.is_object() ? parsed : nlohmann::json::object();
    read_at_ = modified;
  }
  const auto it = table_.find(name);
  if (it == table_.end() || !it->is_number()) return 0;
  // A hand-edited huge or non-finite offset would make the conversion undefined.
  const double value = it->get<double>();
  if (std::isnan(value)) return 0;
  return static_cast<int>(std::clamp(value, static_cast<double>(std::numeric_limits<int>::min()),
                                     static_cast<double>(std::numeric_limits<int>::max())));
}

}  // namespace quorinth
