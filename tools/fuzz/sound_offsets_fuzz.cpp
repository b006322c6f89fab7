// Random bytes as offsets.json, asked for a sound's offset. Anything that is not a number for
// that sound reads as 0; a number of any size or sign gives an int without undefined behaviour.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/sound/sound_rules.h"
#include "fuzz_app_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path file = quorinth::fuzz::app_directory() / "offsets.json";
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  quorinth::fuzz::write_file(file, bytes);

  // A fresh reader each time: the file's time stamp may not move between two runs.
  quorinth::SoundOffsets offsets(file);
  const auto parsed = nlohmann::json::parse(bytes, nullptr, false);
  for (const char* sound : {"socials/laugh.ogg", "door", ""}) {
    const int got = offsets.get_sound_offset(sound);
    int want = 0;
    const std::string name = std::filesystem::path(sound).stem().string();
    if (!parsed.is_discarded() && parsed.is_object()) {
      const auto it = parsed.find(name);
      if (it != parsed.end() && it->is_number() && !std::isnan(it->get<double>())) {
        want = static_cast<int>(std::clamp(it->get<double>(),
                                           double{std::numeric_limits<int>::min()},
                                           double{std::numeric_limits<int>::max()}));
      }
    }
    if (got != want) std::abort();
  }
  return 0;
}
