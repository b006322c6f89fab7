// ClientApp's wiring of MCP: the session's lines to the connection, simple edit to the local
// edit, the server's status to the sidebar and speech, the output pane's size to the server.

#include <wx/textctrl.h>

#include <shared_mutex>
#include <string>
#include <utility>

#include "core/app/app_paths.h"
#include "core/app/client_state.h"
#include "core/logs/error_log.h"
#include "core/mcp/mcp_simple_edit.h"
#include "ui/client_app.h"
#include "ui/main_window.h"

namespace quorinth::ui {

void ClientApp::make_mcp() {
  mcp::McpClient::Config config;
  config.client_name = "Quorinth";
  config.client_version = zarnik_version();
  mcp::McpClient::Hooks hooks;
  // Each line belongs to the session of the connection it was made for: never held for the
  // next one, as a typed line is.
  // An edit's thread may send after the application is gone.
  hooks.send_out_of_band = [link = app_link_](const std::string& line) {
    std::shared_lock lock(link->mutex);
    if (link->app == nullptr) return;
    auto network = link->app->current_network();
    if (network != nullptr && network->connected()) network->send_out_of_band(line);
  };
  hooks.offer_simple_edit = [this] { return client_flag(state, "local_edit"); };
  hooks.open_simple_edit = [this](mcp::SimpleEditContent content) {
    if (!client_flag(state, "local_edit") || !edit_manager_) {
      announce_to_screen_reader(std::string(mcp::LOCAL_EDIT_OFF_NOTICE), true);
      return;
    }
    mcp::open_simple_edit(*edit_manager_, mcp_, std::move(content));
  };
  hooks.show_status = [this](const std::string& text) {
    if (window_) window_->show_server_status(text);
    if (!text.empty()) announce_to_screen_reader(text, false);
  };
  hooks.log_error = [](const std::string& message) { log_client_error(message, "mcp"); };
  mcp_ = std::make_shared<mcp::McpClient>(std::move(config), std::move(hooks));

  if (output_box != nullptr) {
    output_box->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
      event.Skip();
      report_screen_size();
    });
  }
}

void ClientApp::report_screen_size() {
  if (!mcp_ || output_box == nullptr) return;
  const wxSize size = output_box->GetClientSize();
  const int width = output_box->GetCharWidth();
  const int height = output_box->GetCharHeight();
  if (width <= 0 || height <= 0) return;
  mcp_->set_screen_size(size.GetWidth() / width, size.GetHeight() / height);
}

}  // namespace quorinth::ui
