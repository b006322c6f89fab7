#include "platform/system_trust.h"

namespace quorinth::platform {

// OpenSSL's default paths are this system's trust store already.
void install_system_trust() {}

}  // namespace quorinth::platform
