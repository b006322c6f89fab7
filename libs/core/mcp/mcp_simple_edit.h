#pragma once
// A text the server sent through simple edit, opened in the same local edit as an edit block:
// the same editor, working folder, backups and padding, with each save going back as a
// "dns-org-mud-moo-simpleedit-set" of exactly the lines the player saved.

#include <memory>
#include <string>

#include "core/edit/simple_edit.h"
#include "core/mcp/mcp_client.h"

namespace quorinth::mcp {

inline constexpr std::string_view LOCAL_EDIT_OFF_NOTICE =
    "The server sent a text to edit, but local editing is off.";

// The text as the editor opens it: the lines joined with LF.
std::string simple_edit_body(const SimpleEditContent& content);
// The working file's name: the reference ("#7:look_at" gives "#7_look_at"), else the name.
std::string simple_edit_stem(const SimpleEditContent& content);
// Sends each save through `client` while it lives; false once it is gone or its session no
// longer speaks simple edit.
EditUploader simple_edit_uploader(std::weak_ptr<McpClient> client, SimpleEditContent content);

// Opens the edit. Interface thread.
void open_simple_edit(SimpleEditManager& manager, std::weak_ptr<McpClient> client,
                      SimpleEditContent content);

}  // namespace quorinth::mcp
