// Core Graphics event taps and the accessibility trust question; what they mean is decided in
// core/speech/control_key_monitor.cpp.

#include <ApplicationServices/ApplicationServices.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

#include "platform/control_key_tap.h"

namespace quorinth::platform {
namespace {

class CgEventTap final : public KeyEventTap {
 public:
  // Nothing when the system refuses the tap (no accessibility permission, or this level).
  static std::unique_ptr<CgEventTap> create(EventTapLevel level,
                                            std::function<void(bool)> on_event) {
    auto tap = std::unique_ptr<CgEventTap>(new CgEventTap(std::move(on_event)));
    const CGEventMask events =
        CGEventMaskBit(kCGEventKeyDown) | CGEventMaskBit(kCGEventFlagsChanged);
    tap->port_ = CGEventTapCreate(level == EventTapLevel::hid ? kCGHIDEventTap : kCGSessionEventTap,
                                  kCGHeadInsertEventTap, kCGEventTapOptionListenOnly, events,
                                  &CgEventTap::on_tap_event, tap.get());
    if (tap->port_ == nullptr) return nullptr;
    return tap;
  }

  ~CgEventTap() override {
    CFRunLoopRef loop = loop_.load();
    if (source_ != nullptr) {
      if (loop != nullptr) CFRunLoopRemoveSource(loop, source_, kCFRunLoopCommonModes);
      CFRelease(source_);
    }
    if (port_ != nullptr) {
      CGEventTapEnable(port_, false);
      CFMachPortInvalidate(port_);
      CFRelease(port_);
    }
    if (loop != nullptr) CFRelease(loop);
  }
  CgEventTap(const CgEventTap&) = delete;
  CgEventTap& operator=(const CgEventTap&) = delete;

  void enable() override {
    source_ = CFMachPortCreateRunLoopSource(kCFAllocatorDefault, port_, 0);
    if (source_ == nullptr) throw std::runtime_error("no run loop source for the event tap");
    CFRunLoopRef loop = CFRunLoopGetCurrent();
    CFRetain(loop);
    loop_ = loop;
    CFRunLoopAddSource(loop, source_, kCFRunLoopCommonModes);
    CGEventTapEnable(port_, true);
  }

  void run() override {
    // Long waits: the loop wakes for events, and for stop_running.
    while (!stopping_) {
      if (CFRunLoopRunInMode(kCFRunLoopDefaultMode, 30.0, false) == kCFRunLoopRunFinished) break;
    }
  }

  void disable() override { CGEventTapEnable(port_, false); }

  void stop_running() override {
    stopping_ = true;
    if (CFRunLoopRef loop = loop_.load()) CFRunLoopStop(loop);
  }

 private:
  explicit CgEventTap(std::function<void(bool)> on_event) : on_event_(std::move(on_event)) {}

  static CGEventRef on_tap_event(CGEventTapProxy, CGEventType type, CGEventRef event,
                                 void* self) {
    auto* tap = static_cast<CgEventTap*>(self);
    if (type == kCGEventTapDisabledByTimeout) {
      // The system switches off a tap it finds slow; listening goes on.
      if (!tap->stopping_) CGEventTapEnable(tap->port_, true);
      return event;
    }
    if (type == kCGEventKeyDown || type == kCGEventFlagsChanged) {
      try {
        tap->on_event_((CGEventGetFlags(event) & kCGEventFlagMaskControl) != 0);
      } catch (...) {
      }
    }
    return event;
  }

  std::function<void(bool)> on_event_;
  CFMachPortRef port_ = nullptr;
  CFRunLoopSourceRef source_ = nullptr;
  std::atomic<CFRunLoopRef> loop_{nullptr};
  std::atomic<bool> stopping_{false};
};

class CgEventTapSystem final : public KeyEventTapSystem {
 public:
  bool trusted_for_accessibility_with_prompt() override {
    const void* keys[] = {kAXTrustedCheckOptionPrompt};
    const void* values[] = {kCFBooleanTrue};
    CFDictionaryRef options =
        CFDictionaryCreate(kCFAllocatorDefault, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                           &kCFTypeDictionaryValueCallBacks);
    if (options == nullptr) throw std::runtime_error("the question could not be made");
    const bool trusted = AXIsProcessTrustedWithOptions(options);
    CFRelease(options);
    return trusted;
  }

  std::unique_ptr<KeyEventTap> create_listen_only_tap(EventTapLevel level,
                                                      std::function<void(bool)> on_event) override {
    return CgEventTap::create(level, std::move(on_event));
  }
};

}  // namespace

std::shared_ptr<KeyEventTapSystem> make_key_event_tap_system() {
  return std::make_shared<CgEventTapSystem>();
}

}  // namespace quorinth::platform
