#include "core/commands/command_host.h"

#include "core/storage/settings.h"

namespace quorinth {

void CommandHost::save_settings(std::string_view key) { quorinth::save_settings(state(), key); }

}  // namespace quorinth
