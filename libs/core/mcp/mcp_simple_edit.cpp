#include "core/mcp/mcp_simple_edit.h"

#include <utility>

namespace quorinth::mcp {

std::string simple_edit_body(const SimpleEditContent& content) {
  std::string body;
  for (std::size_t i = 0; i < content.lines.size(); ++i) {
    if (i > 0) body += '\n';
    body += content.lines[i];
  }
  return body;
}

std::string simple_edit_stem(const SimpleEditContent& content) {
  return safe_file_stem(content.reference.empty() ? content.name : content.reference);
}

EditUploader simple_edit_uploader(std::weak_ptr<McpClient> client, SimpleEditContent content) {
  return [client = std::move(client), reference = std::move(content.reference),
          type = std::move(content.type)](const std::vector<std::string>& lines) {
    const auto live = client.lock();
    return live != nullptr && live->send_simple_edit_set(reference, type, lines);
  };
}

void open_simple_edit(SimpleEditManager& manager, std::weak_ptr<McpClient> client,
                      SimpleEditContent content) {
  std::string body = simple_edit_body(content);
  std::string stem = simple_edit_stem(content);
  manager.start_edit(std::move(body), std::move(stem),
                     simple_edit_uploader(std::move(client), std::move(content)));
}

}  // namespace quorinth::mcp
