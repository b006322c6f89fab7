#include "core/storage/saved_switch.h"

#include "core/app/client_state.h"
#include "core/storage/settings.h"

namespace quorinth {

SavedSwitch::SavedSwitch(std::string key, bool missing)
    : key_(std::move(key)), missing_(missing), value_(missing) {}

bool SavedSwitch::on() {
  std::lock_guard lock(mutex_);
  std::error_code error;
  const auto path = settings_path();
  std::optional<Stamp> now;
  const auto written = std::filesystem::last_write_time(path, error);
  if (!error) {
    const auto size = std::filesystem::file_size(path, error);
    if (!error) now = Stamp{written, size};
  }
  if (now && read_at_ == now) return value_;
  const auto value = load_settings(key_);
  value_ = value.is_null() ? missing_ : json_flag(value);
  read_at_ = now;
  return value_;
}

}  // namespace quorinth
