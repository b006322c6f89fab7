#pragma once
// The information commands that answer from the client's own state: output pane figures,
// platform, version, the time with the session length, the credits and the author's note.
// Each runs on the interface thread and answers through the host.

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands/command_host.h"

namespace quorinth {

// 12345 -> "12,345"; negative numbers keep their sign.
std::string format_thousands(long long value);

// "Current time is 9:05:07 PM. Session length is 1 minute, 5 seconds."
std::string time_and_session_length_text(const std::tm& local_now, double now_seconds,
                                         double start_time);

void CountWindowLines(CommandHost& host, OutputPaneAccess& output);
void ClearOutputWindow(CommandHost& host, OutputPaneAccess& output);
void CheckOutputSize(CommandHost& host, OutputPaneAccess& output);
void CheckPlatform(CommandHost& host);
void ZarnikVersion(CommandHost& host);
void CheckUpdate(CommandHost& host);
// Alt+T, on the wall clock.
void AnnounceTimeAndSessionLength(CommandHost& host);

// The announcement pieces, in order; each is announced on its own.
std::vector<std::string> credits_announcements();
std::vector<std::string> author_message_announcements();
void handle_contributors(CommandHost& host);
void ReasonForCreation(CommandHost& host);

}  // namespace quorinth
