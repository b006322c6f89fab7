// Systems whose address-change notification the client does not use; the Windows build
// supplies its own.

#include "core/reconnect/network_change.h"

#include <thread>

namespace quorinth {
namespace {

// These systems offer the client no address-change notification it relies on.
class UnsupportedNetworkChangeMonitor final : public NetworkChangeMonitor {
 public:
  bool supported() const override { return false; }

  bool wait_changed_or_timeout(std::chrono::duration<double> timeout) override {
    if (timeout.count() > 0) std::this_thread::sleep_for(timeout);
    return false;
  }

  void stop() override {}
};

}  // namespace

std::unique_ptr<NetworkChangeMonitor> make_network_change_monitor() {
  return std::make_unique<UnsupportedNetworkChangeMonitor>();
}

}  // namespace quorinth
