#pragma once
// UI Automation notifications: a text raised on the client's output pane, which the running
// screen reader (NVDA, JAWS, Narrator) speaks in its own voice without any library of its own
// beside the client. Windows 10 1709 and later; elsewhere the call is absent and the bridge
// goes on to its next back end.

#include <functional>
#include <string>

namespace quorinth::platform::windows {

// The window whose element carries the notifications: the output pane. Until one is given,
// and once it is gone, the foreground window is used while it is one of this process's own.
// Any thread.
void set_notification_window(void* window);

// What the bridge asks of the system for this back end. The system's own answers come from
// system_uia_operations(); tests give stand-ins that record what would be raised.
struct UiaOperations {
  // The system's flag that a screen reader runs (SPI_GETSCREENREADER).
  std::function<bool()> screen_reader_running;
  // Whether any UI Automation client listens for events at all.
  std::function<bool()> clients_listening;
  // Whether a notification can be raised now: the call exists and there is a window for it.
  std::function<bool()> can_notify;
  // Raises `text`; `interrupt` asks the reader to drop what our earlier notifications left
  // ("most recent" processing), otherwise it queues behind them ("all"). The HRESULT.
  std::function<long(const std::wstring& text, bool interrupt)> notify;
};

UiaOperations system_uia_operations();

}  // namespace quorinth::platform::windows
