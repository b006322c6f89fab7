#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace quorinth::testing {

struct SyncRecord {
  std::string path;  // what the descriptor named when it was flushed
  bool folder = false;
  std::size_t size = 0;
};

// The flushes since the last call, oldest first.
std::vector<SyncRecord> take_sync_records();

}  // namespace quorinth::testing
