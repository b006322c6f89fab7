#include "core/input/shortcut.h"

#include <cctype>
#include <vector>

#include "core/text/unicode_space.h"

namespace quorinth {
namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::optional<AccelKey> key_from_token(const std::string& token) {
  if (token.size() == 1) {
    const char c = token[0];
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      return AccelKey{AccelKey::Kind::character, c};
    }
    return std::nullopt;
  }
  if (token.size() <= 3 && token[0] == 'F') {
    int n = 0;
    for (std::size_t i = 1; i < token.size(); ++i) {
      if (token[i] < '0' || token[i] > '9') return std::nullopt;
      n = n * 10 + (token[i] - '0');
    }
    // "F01" is no key name anyone writes; only the plain forms count.
    if (n >= 1 && n <= 12 && token[1] != '0') return AccelKey{AccelKey::Kind::function, n};
  }
  return std::nullopt;
}

}  // namespace

std::string describe(const Accelerator& accelerator) {
  std::string out;
  auto add = [&out](std::string_view part) {
    if (!out.empty()) out += '+';
    out += part;
  };
  if (accelerator.flags & kAccelCommand) add("Cmd");
  if (accelerator.flags & kAccelControl) add("Ctrl");
  if (accelerator.flags & kAccelShift) add("Shift");
  if (accelerator.flags & kAccelAlt) add("Alt");
  const auto& key = accelerator.key;
  switch (key.kind) {
    case AccelKey::Kind::character:
      add(std::string(1, static_cast<char>(key.value)));
      break;
    case AccelKey::Kind::function:
      add("F" + std::to_string(key.value));
      break;
    case AccelKey::Kind::keypad_digit:
      add("Keypad" + std::to_string(key.value));
      break;
    case AccelKey::Kind::tab:
      add("Tab");
      break;
    case AccelKey::Kind::scroll_lock:
      add("ScrollLock");
      break;
  }
  return out;
}

ModifierMapping modifier_mapping(std::string_view platform_kind) {
  ModifierMapping mapping;
  if (platform_kind.find("mac") != std::string_view::npos) {
    mapping.recall_digit = kAccelCommand;
    mapping.read_raw_control = true;
  }
  return mapping;
}

bool physical_ctrl_down(const ModifierMapping& mapping, bool control_down,
                        std::optional<bool> raw_control_down) {
  if (!mapping.read_raw_control) return control_down;
  return raw_control_down.value_or(false);
}

std::optional<Accelerator> parse_shortcut(std::string_view text, const ModifierMapping& mapping) {
  if (text.empty()) return std::nullopt;
  std::string normalised(text);
  for (char& c : normalised) {
    if (c == '-') c = '+';
  }
  std::vector<std::string> parts;
  std::string_view rest = normalised;
  for (;;) {
    const auto plus = rest.find('+');
    const auto part = trim_ascii(rest.substr(0, plus));
    if (!part.empty()) parts.push_back(upper(part));
    if (plus == std::string_view::npos) break;
    rest.remove_prefix(plus + 1);
  }
  if (parts.empty()) return std::nullopt;

  unsigned flags = kAccelNone;
  std::optional<std::string> key_token;
  for (const auto& part : parts) {
    if (part == "CTRL" || part == "CONTROL") {
      flags |= mapping.control;
    } else if (part == "ALT") {
      flags |= kAccelAlt;
    } else if (part == "SHIFT") {
      flags |= kAccelShift;
    } else {
      key_token = part;
    }
  }
  if (!key_token) return std::nullopt;
  const auto key = key_from_token(*key_token);
  if (!key) return std::nullopt;
  return Accelerator{flags, *key};
}

}  // namespace quorinth
