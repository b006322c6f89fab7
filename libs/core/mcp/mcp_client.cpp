#include "core/mcp/mcp_client.h"

#include <cstdint>
#include <optional>
#include <random>
#include <utility>

namespace quorinth::mcp {
namespace {

constexpr Version ONE{1, 0};
constexpr std::string_view SIMPLE_EDIT_CONTENT = "dns-org-mud-moo-simpleedit-content";
constexpr std::string_view SIMPLE_EDIT_SET = "dns-org-mud-moo-simpleedit-set";
constexpr std::string_view CLIENT_INFO = "dns-com-vmoo-client-info";
constexpr std::string_view SCREEN_SIZE = "dns-com-vmoo-client-screensize";
constexpr std::string_view STATUS = "dns-com-awns-status";
constexpr std::string_view PING = "dns-com-awns-ping";
constexpr std::string_view PING_REPLY = "dns-com-awns-ping-reply";

// "2.2.8" as 20208: the number a server compares versions by.
std::string internal_version(std::string_view version) {
  long number = 0;
  long part = 0;
  for (char c : version) {
    if (c >= '0' && c <= '9') {
      part = part * 10 + (c - '0');
    } else if (c == '.') {
      number = number * 100 + part;
      part = 0;
    }
  }
  return std::to_string(number * 100 + part);
}

}  // namespace

std::string random_token() {
  std::random_device device;
  const std::uint64_t value = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string token(16, '0');
  for (int i = 0; i < 16; ++i) token[i] = DIGITS[(value >> (4 * (15 - i))) & 0xF];
  return token;
}

McpClient::McpClient(Config config, Hooks hooks)
    : config_(std::move(config)),
      hooks_(std::move(hooks)),
      session_(McpSession::Config{
          config_.make_token ? config_.make_token : std::function<std::string()>(random_token),
          [this] {
            std::vector<PackageRange> offered;
            if (hooks_.offer_simple_edit && hooks_.offer_simple_edit()) {
              offered.push_back({std::string(SIMPLE_EDIT_PACKAGE), ONE, ONE});
            }
            offered.push_back({std::string(CLIENT_INFO_PACKAGE), ONE, ONE});
            offered.push_back({std::string(STATUS_PACKAGE), ONE, ONE});
            offered.push_back({std::string(PING_PACKAGE), ONE, ONE});
            return offered;
          },
          config_.max_message_bytes, config_.max_open_messages}) {}

bool McpClient::take_line(std::string_view line) {
  std::vector<SimpleEditContent> edits;
  std::optional<std::string> status;
  McpSession::Step step;
  {
    std::lock_guard lock(mutex_);
    step = session_.take_line(line);
    if (step.started) sent_columns_ = sent_rows_ = 0;
    send_all(step.send);
    for (const auto& [package, version] : step.agreed) {
      if (package != CLIENT_INFO_PACKAGE) continue;
      send_all(session_.compose(CLIENT_INFO,
                                {{"name", config_.client_name},
                                 {"text-version", config_.client_version},
                                 {"internal-version", internal_version(config_.client_version)}}));
      send_screen_size();
    }
    for (Message& message : step.messages) {
      if (message.name == SIMPLE_EDIT_CONTENT) {
        SimpleEditContent content;
        content.reference = message.value("reference");
        content.name = message.value("name");
        content.type = message.value("type");
        const auto lines = message.lines.find("content");
        if (lines != message.lines.end()) {
          content.lines = std::move(lines->second);
        } else if (message.values.contains("content")) {
          content.lines.push_back(message.value("content"));
        }
        edits.push_back(std::move(content));
      } else if (message.name == STATUS) {
        // One line for a label and for speech: no control characters.
        std::string text = message.value("text");
        std::erase_if(text,
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
        if (text != status_) status = status_ = text;
      } else if (message.name == PING) {
        send_all(session_.compose(PING_REPLY, {{"id", message.value("id")}}));
      }
    }
  }
  for (const std::string& error : step.errors) log(error);
  for (SimpleEditContent& content : edits) {
    if (hooks_.open_simple_edit) hooks_.open_simple_edit(std::move(content));
  }
  if (status && hooks_.show_status) hooks_.show_status(*status);
  return step.consumed;
}

bool McpClient::send_simple_edit_set(const std::string& reference, const std::string& type,
                                     const std::vector<std::string>& lines) {
  std::lock_guard lock(mutex_);
  if (!session_.active() || !session_.agreed_version(SIMPLE_EDIT_PACKAGE)) return false;
  send_all(session_.compose(
      SIMPLE_EDIT_SET, {{"reference", reference}, {"type", type.empty() ? "string-list" : type}},
      {{"content", lines}}));
  return true;
}

void McpClient::set_screen_size(int columns, int rows) {
  std::lock_guard lock(mutex_);
  columns_ = columns;
  rows_ = rows;
  send_screen_size();
}

void McpClient::send_screen_size() {
  if (columns_ <= 0 || rows_ <= 0 || (columns_ == sent_columns_ && rows_ == sent_rows_)) return;
  if (!session_.agreed_version(CLIENT_INFO_PACKAGE)) return;
  send_all(session_.compose(SCREEN_SIZE,
                            {{"cols", std::to_string(columns_)}, {"rows", std::to_string(rows_)}}));
  sent_columns_ = columns_;
  sent_rows_ = rows_;
}

void McpClient::connection_closed() {
  std::lock_guard lock(mutex_);
  session_.reset();
  sent_columns_ = sent_rows_ = 0;
}

bool McpClient::active() const {
  std::lock_guard lock(mutex_);
  return session_.active();
}

bool McpClient::speaks(std::string_view package) const {
  std::lock_guard lock(mutex_);
  return session_.agreed_version(package).has_value();
}

void McpClient::send_all(const std::vector<std::string>& lines) {
  if (!hooks_.send_out_of_band) return;
  for (const std::string& line : lines) hooks_.send_out_of_band(line);
}

void McpClient::log(const std::string& message) {
  if (!hooks_.log_error) return;
  if (auto entry = errors_.admit(message, config_.clock->now())) hooks_.log_error(*entry);
}

}  // namespace quorinth::mcp
