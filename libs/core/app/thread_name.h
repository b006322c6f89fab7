#pragma once
// Names the calling thread for debuggers and crash reports. Linux keeps at most 15 characters,
// so longer names are cut there.

namespace quorinth {

void name_this_thread(const char* name);

}  // namespace quorinth
