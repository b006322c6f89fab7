#include "platform/layout_facts.h"

namespace quorinth::platform {

// Here the client always lives in its own folder: the portable layout.
LayoutFacts read_layout_facts(const std::filesystem::path&) { return LayoutFacts{}; }

}  // namespace quorinth::platform
