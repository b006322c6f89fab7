#pragma once
// Names threads for debuggers, crash reports and process listings. Linux keeps at most 15
// characters, so longer names are cut there. Supplied by the system layer (libs/platform).

#include <thread>

namespace quorinth {

void name_this_thread(const char* name);

// Names `thread`, just started, from the thread that started it, so that the name is there
// before the thread runs. Where the system lets a thread name only itself, nothing happens and
// the thread's own name_this_thread is what counts.
void name_started_thread(std::thread& thread, const char* name);

}  // namespace quorinth
