#pragma once
// Decides for every line the server sent whether it is shown (and logged) or consumed as an
// out-of-band line, and what a consumed line sets off. Everything it sets off goes through
// DispatchHooks, so the connection, the buffers, local editing, updates, the watcher and the
// output are wired in by the owner and replaced by recorders in tests.
//
// Threads: handle_message runs on the interface thread, one portion at a time, and calls every
// hook from there. Nothing here blocks.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/output/line_verdict.h"
#include "core/text/gag_markers.h"

namespace quorinth {

struct DispatchHooks {
  // Settings read at every line, so a toggle takes effect at once.
  std::function<bool()> local_edit_enabled;   // "local_edit"; off when empty
  std::function<bool()> auto_update_enabled;  // "auto_update"; off when empty

  // The local edit manager's handle_incoming_line: true when it took the line. Given the line
  // without its line end. The owner creates the manager on first use.
  std::function<bool(std::string_view line)> edit_line;
  // Whether an MCP session is under way: a line the server quoted with "#$\"" is then text,
  // shown without the quote whatever it reads like. Without a session such a line is like any
  // other. Off when empty.
  std::function<bool()> mcp_active;
  // While an edit block is being captured, a line the server quoted ("#$\"" removed) is a line
  // of its text: true when the capture took it.
  std::function<bool(std::string_view line)> edit_text_line;
  // The MCP session: a line beginning "#$#" (leading white space and line end removed) that
  // no other rule took; true when the line was MCP's. Lines beginning "#$#mcp", "#$#*" or
  // "#$#:" are consumed whatever it answers.
  std::function<bool(std::string_view line)> mcp_line;
  // "#$#EnableBuffers": buffers are allowed for the rest of the run.
  std::function<void()> enable_buffers;
  // The buffer store's parse_buffer, with the whole line from "#$#Buffers" on.
  std::function<void(std::string_view line)> parse_buffer;
  // Starts a client update to `version`.
  std::function<void(std::string_view version)> start_client_update;
  // The out-of-band command handler's process_client_command.
  std::function<void(std::string_view text)> process_client_command;

  // The connection's windows: the redirect hand-off ends with a greeting; a disconnect marker
  // arms the pending-disconnect window; a redirect marker starts the hand-off.
  std::function<void()> clear_redirect_handoff;
  std::function<void()> arm_pending_disconnect;
  std::function<void()> suspend_reconnect_for_redirect;
  // The watcher's mark_connected; not called while the application is closing.
  std::function<void()> mark_connected;
  std::function<bool()> is_closing;

  // Shown text: one block of the kept lines, each with its line end. Called directly when
  // on_interface_thread answers true (or is empty), else posted through safe_call_after.
  std::function<void(std::string text)> update_output;
  std::function<bool()> on_interface_thread;
  std::function<bool(std::function<void()>)> safe_call_after;
  // The player's triggers, on the interface thread only: one verdict per kept line, or none at
  // all when no trigger touched the portion. The portion is then shown through
  // update_output_lines, and after_script_lines runs once it is out, for what the triggers asked
  // to say in its wake. Every kept line is still logged as it came.
  std::function<std::vector<LineVerdict>(const std::vector<std::string>& lines)> script_lines;
  std::function<void(const std::vector<std::string>& lines,
                     const std::vector<LineVerdict>& verdicts)>
      update_output_lines;
  std::function<void()> after_script_lines;
  // The session logger's log: every kept line, markers and line ends included, once per portion.
  std::function<void(std::vector<std::string> lines)> log_lines;
};

class MessageDispatcher {
 public:
  explicit MessageDispatcher(DispatchHooks hooks);

  // One portion of received lines, normally each ending in "\n". A failing hand-off is
  // recorded and the rest of the portion is still dispatched.
  void handle_message(const std::vector<std::string>& lines);
  // The same, taking the lines over: a kept line is handed on without a copy.
  void handle_message(std::vector<std::string>&& lines);

  const DispatchHooks& hooks() const { return hooks_; }

 private:
  DispatchHooks hooks_;
};

}  // namespace quorinth
