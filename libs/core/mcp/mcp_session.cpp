#include "core/mcp/mcp_session.h"

#include <algorithm>
#include <charconv>

namespace quorinth::mcp {
namespace {

constexpr std::string_view GREETING = "mcp";
constexpr std::string_view NEGOTIATE = "mcp-negotiate";
constexpr std::string_view NEGOTIATE_CAN = "mcp-negotiate-can";
constexpr std::string_view NEGOTIATE_END = "mcp-negotiate-end";
constexpr std::string_view DATA_TAG = "_data-tag";
constexpr Version NEGOTIATE_MIN{1, 0};
constexpr Version NEGOTIATE_MAX{2, 0};

std::optional<int> parse_number(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || value < 0) {
    return std::nullopt;
  }
  return value;
}

Message message_of(const StartLine& start) {
  Message message;
  message.name = start.name;
  for (const Argument& argument : start.arguments) {
    if (argument.multiline) {
      message.lines[argument.key];
    } else {
      message.values[argument.key] = argument.value;
    }
  }
  return message;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto major = parse_number(text.substr(0, dot));
  const auto minor = parse_number(text.substr(dot + 1));
  if (!major || !minor) return std::nullopt;
  return Version{*major, *minor};
}

std::string to_string(Version version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor);
}

std::string Message::value(const std::string& key) const {
  const auto found = values.find(key);
  return found == values.end() ? std::string() : found->second;
}

McpSession::McpSession(Config config) : config_(std::move(config)) {}

std::optional<Version> McpSession::agreed_version(std::string_view package) const {
  const auto found = agreed_.find(std::string(package));
  if (found == agreed_.end()) return std::nullopt;
  return found->second;
}

void McpSession::reset() {
  active_ = false;
  key_.clear();
  previous_key_.clear();
  offered_.clear();
  agreed_.clear();
  negotiation_ended_ = false;
  open_.clear();
}

McpSession::Step McpSession::take_line(std::string_view line) {
  Step step;
  Parsed parsed = parse_message_line(line);
  if (auto* greeting = parsed.line ? std::get_if<StartLine>(&*parsed.line) : nullptr;
      greeting != nullptr && greeting->name == GREETING && !greeting->auth_key) {
    step.consumed = true;
    start(*greeting, step);
    return step;
  }
  // Before a greeting the line is none of MCP's business: the game's own out-of-band lines
  // are left as they were.
  if (!active_) return step;
  step.consumed = true;
  if (!parsed.line) {
    step.errors.push_back("Ignored an MCP line: " + parsed.error + ".");
    return step;
  }

  if (auto* opening = std::get_if<StartLine>(&*parsed.line)) {
    if (opening->auth_key != key_) {
      if (!previous_key_.empty() && opening->auth_key == previous_key_) return step;
      step.errors.push_back("Ignored an MCP message without the session's key: " + opening->name +
                            ".");
      return step;
    }
    if (line.size() > config_.max_message_bytes) {
      step.errors.push_back("Dropped an MCP message larger than " +
                            std::to_string(config_.max_message_bytes) + " bytes: " + opening->name +
                            ".");
      return step;
    }
    const bool multiline = std::any_of(opening->arguments.begin(), opening->arguments.end(),
                                       [](const Argument& argument) { return argument.multiline; });
    if (!multiline) {
      take_message(message_of(*opening), step);
      return step;
    }
    Pending pending{message_of(*opening), {}, line.size()};
    const auto tag = pending.message.values.find(std::string(DATA_TAG));
    if (tag == pending.message.values.end() || !is_unquoted_string(tag->second)) {
      step.errors.push_back(
          "Dropped an MCP message with multi-line values but no data tag: " + opening->name + ".");
      return step;
    }
    if (open_.contains(tag->second)) {
      step.errors.push_back(
          "Dropped an MCP message whose data tag is already in use: " + opening->name + ".");
      return step;
    }
    if (open_.size() >= config_.max_open_messages) {
      step.errors.push_back(
          "Dropped an MCP message: more than " + std::to_string(config_.max_open_messages) +
          " messages with multi-line values were open at once (" + opening->name + ").");
      return step;
    }
    for (const auto& [key, lines] : pending.message.lines) pending.multiline_keys.insert(key);
    const std::string key = tag->second;
    pending.message.values.erase(std::string(DATA_TAG));
    open_.emplace(key, std::move(pending));
    return step;
  }

  if (auto* more = std::get_if<ContinueLine>(&*parsed.line)) {
    // Lines of a tag never opened, or of a message already dropped or ended, are ignored.
    const auto found = open_.find(more->tag);
    if (found == open_.end()) return step;
    Pending& pending = found->second;
    if (!pending.multiline_keys.contains(more->key)) {
      step.errors.push_back("Ignored a line of an MCP message for a keyword it did not open: " +
                            pending.message.name + ".");
      return step;
    }
    pending.bytes += line.size();
    if (pending.bytes > config_.max_message_bytes) {
      step.errors.push_back("Dropped an MCP message larger than " +
                            std::to_string(config_.max_message_bytes) +
                            " bytes: " + pending.message.name + ".");
      open_.erase(found);
      return step;
    }
    pending.message.lines[more->key].push_back(std::move(more->text));
    return step;
  }

  const auto& end = std::get<EndLine>(*parsed.line);
  const auto found = open_.find(end.tag);
  if (found == open_.end()) return step;
  Message message = std::move(found->second.message);
  open_.erase(found);
  take_message(std::move(message), step);
  return step;
}

void McpSession::start(const StartLine& greeting, Step& step) {
  std::string previous = key_;
  reset();
  previous_key_ = std::move(previous);
  Version low;
  Version high;
  for (const Argument& argument : greeting.arguments) {
    if (argument.key == "version") low = parse_version(argument.value).value_or(Version{});
    if (argument.key == "to") high = parse_version(argument.value).value_or(Version{});
  }
  // An MCP 1.0 server names one version only.
  if (high == Version{}) high = low;
  if (low == Version{} || low > PROTOCOL_VERSION || high < PROTOCOL_VERSION) {
    step.errors.push_back("The server's MCP versions are not 2.1; MCP is not used.");
    return;
  }
  active_ = true;
  step.started = true;
  key_ = config_.make_token ? config_.make_token() : std::string("0");
  offered_ = config_.offered ? config_.offered() : std::vector<PackageRange>{};
  std::erase_if(offered_, [](const PackageRange& range) { return range.name == NEGOTIATE; });
  offered_.insert(offered_.begin(),
                  PackageRange{std::string(NEGOTIATE), NEGOTIATE_MIN, NEGOTIATE_MAX});
  const std::string version = to_string(PROTOCOL_VERSION);
  step.send.push_back(format_start_line(
      GREETING, {}, {{"authentication-key", key_}, {"version", version}, {"to", version}}));
  // Offered at once, never after waiting for the server's own offers.
  for (const PackageRange& range : offered_) {
    step.send.push_back(format_start_line(NEGOTIATE_CAN, key_,
                                          {{"package", range.name},
                                           {"min-version", to_string(range.min)},
                                           {"max-version", to_string(range.max)}}));
  }
  step.send.push_back(format_start_line(NEGOTIATE_END, key_, {}));
}

void McpSession::take_message(Message message, Step& step) {
  if (message.name == NEGOTIATE_CAN) {
    if (negotiation_ended_) {
      step.errors.push_back("Ignored an MCP package offer after the end of the negotiation.");
      return;
    }
    const std::string package = message.value("package");
    const auto theirs_min = parse_version(message.value("min-version"));
    const auto theirs_max = parse_version(message.value("max-version"));
    const auto ours =
        std::find_if(offered_.begin(), offered_.end(),
                     [&](const PackageRange& range) { return range.name == package; });
    if (ours == offered_.end() || !theirs_min || !theirs_max || agreed_.contains(package)) return;
    if (ours->max < *theirs_min || *theirs_max < ours->min) return;
    const Version version = std::min(ours->max, *theirs_max);
    agreed_.emplace(package, version);
    step.agreed.emplace_back(package, version);
    return;
  }
  if (message.name == NEGOTIATE_END) {
    negotiation_ended_ = true;
    return;
  }
  // Messages of packages either side does not speak are ignored.
  const auto package = package_of(message.name);
  if (package && *package != NEGOTIATE && agreed_.contains(*package)) {
    step.messages.push_back(std::move(message));
  }
}

std::optional<std::string> McpSession::package_of(std::string_view message_name) const {
  std::optional<std::string> best;
  for (const PackageRange& range : offered_) {
    const std::string_view name = range.name;
    const bool matches = message_name == name ||
                         (message_name.starts_with(name) && message_name.size() > name.size() &&
                          message_name[name.size()] == '-');
    if (matches && (!best || best->size() < name.size())) best = range.name;
  }
  return best;
}

std::vector<std::string> McpSession::compose(
    std::string_view name, const std::vector<std::pair<std::string, std::string>>& values,
    const std::vector<std::pair<std::string, std::vector<std::string>>>& multiline) {
  std::vector<std::string> lines;
  if (!active_) return lines;
  if (multiline.empty()) {
    lines.push_back(format_start_line(name, key_, values));
    return lines;
  }
  const std::string tag = config_.make_token ? config_.make_token() : std::string("1");
  std::vector<std::pair<std::string, std::string>> arguments = values;
  for (const auto& [key, text] : multiline) arguments.emplace_back(key + "*", "");
  arguments.emplace_back(std::string(DATA_TAG), tag);
  lines.push_back(format_start_line(name, key_, arguments));
  for (const auto& [key, text] : multiline) {
    for (const std::string& line : text) lines.push_back(format_continue_line(tag, key, line));
  }
  lines.push_back(format_end_line(tag));
  return lines;
}

}  // namespace quorinth::mcp
