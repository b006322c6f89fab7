#include "client_harness.h"

#include <utility>

namespace quorinth::testing {

UiThread::UiThread() : thread_([this] { run(); }) {}

UiThread::~UiThread() { stop(); }

bool UiThread::post(std::function<void()> work, milliseconds delay) {
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  queue_.emplace(std::chrono::steady_clock::now() + delay, std::move(work));
  changed_.notify_all();
  return true;
}

void UiThread::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    queue_.clear();
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

bool UiThread::wait_idle(milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return queue_.empty() && !busy_; });
}

void UiThread::run() {
  std::unique_lock lock(mutex_);
  while (!stopped_) {
    if (queue_.empty()) {
      changed_.wait(lock);
      continue;
    }
    const auto due = queue_.begin()->first;
    if (std::chrono::steady_clock::now() < due) {
      changed_.wait_until(lock, due);
      continue;
    }
    auto work = std::move(queue_.begin()->second);
    queue_.erase(queue_.begin());
    busy_ = true;
    lock.unlock();
    work();
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

ClientHarness::ClientHarness(Options options) {
  test_pki();
  use_as_app_dir(dir_.path());
  register_client_state(&state_);

  ClientNetwork::Settings settings;
  settings.host = options.host;
  settings.port = options.port;
  settings.ssl_port = options.ssl_port;
  settings.session = "Test";
  settings.timeout = options.timeout;
  settings.monotonic_now = [this] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
               .count() +
           clock_offset_.load();
  };

  ClientNetwork::Hooks hooks;
  hooks.queue_network_messages = [this](ClientNetwork&, const LineSource& source,
                                        std::vector<std::string> lines) {
    if (queue_override && !queue_override(lines)) return false;
    std::lock_guard lock(mutex_);
    sources_.push_back(source);
    batches_.push_back(std::move(lines));
    arrived_.notify_all();
    return true;
  };
  hooks.wait_for_room = [this](const std::function<bool()>& left_behind) {
    std::unique_lock lock(mutex_);
    ++readers_waiting_;
    room_.wait(lock, [&] { return !hand_over_full_ || left_behind(); });
    --readers_waiting_;
  };
  hooks.wake_waiting_reader = [this] {
    std::lock_guard lock(mutex_);
    room_.notify_all();
  };
  hooks.safe_call_after = [this](std::function<void()> work) { return ui_.post(std::move(work)); };
  hooks.call_later = [this](std::chrono::milliseconds delay, std::function<void()> work) {
    EXPECT_TRUE(ui_.on_this_thread());
    auto_login_delay_ms = static_cast<int>(delay.count());
    ui_.post(std::move(work), delay);
  };
  hooks.closing = [] { return false; };
  hooks.auto_login_command = [command = options.auto_login] { return command; };
  hooks.mark_intentional_disconnect = [this] { intentional_disconnects.fetch_add(1); };
  hooks.connection_opened = [this] { connections_opened.fetch_add(1); };
  hooks.connection_lost = [this] { losses.fetch_add(1); };
  hooks.connect_failed = [this](bool ever_connected) {
    (ever_connected ? failed_reconnects : failed_first_connects).fetch_add(1);
  };
  hooks.announce = [this](const std::string& text) {
    std::lock_guard lock(mutex_);
    announced_.push_back(text);
  };
  hooks.suspend_reconnect = [this](double seconds) {
    last_suspension = seconds;
    suspensions.fetch_add(1);
  };
  hooks.has_internet = [this](double) {
    internet_probes.fetch_add(1);
    if (ui_.on_this_thread()) probes_on_interface_thread.fetch_add(1);
    return internet.load();
  };
  hooks.offline_prompt = [this](std::string_view title, std::string_view message) {
    EXPECT_TRUE(ui_.on_this_thread());
    EXPECT_EQ(title, "Connection Error");
    EXPECT_EQ(message,
              "No internet connection detected.\n\nPress Try Again to retry, or Cancel to stop.");
    prompts.fetch_add(1);
    return prompt_answer ? prompt_answer() : false;
  };
  address_ = {options.host, options.port, options.ssl_port, options.tls_required};
  hooks.server_address = [this] {
    std::lock_guard lock(address_mutex_);
    return address_;
  };
  hooks.not_encrypted = [this](std::string_view notice) {
    std::lock_guard lock(mutex_);
    notices_.emplace_back(notice);
    not_encrypted_notices.fetch_add(1);
  };
  hooks.tls_downgrade_refused = [this](std::string_view notice) {
    std::lock_guard lock(mutex_);
    notices_.emplace_back(notice);
    downgrades_refused.fetch_add(1);
  };
  hooks.tls_verified = [this](const std::string& host) {
    std::lock_guard lock(mutex_);
    verified_hosts_.push_back(host);
  };
  net_ = std::make_unique<ClientNetwork>(
      settings, [](std::string) {}, hooks);
}

ClientHarness::~ClientHarness() {
  ui_.stop();
  net_.reset();
  register_client_state(nullptr);
}

std::optional<std::vector<std::string>> ClientHarness::next_batch(milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!arrived_.wait_for(lock, timeout, [this] { return !batches_.empty(); })) {
    return std::nullopt;
  }
  auto batch = std::move(batches_.front());
  batches_.pop_front();
  return batch;
}

std::vector<std::string> ClientHarness::collect_lines(std::size_t count, milliseconds timeout) {
  std::vector<std::string> lines;
  while (lines.size() < count) {
    auto batch = next_batch(timeout);
    if (!batch) break;
    lines.insert(lines.end(), batch->begin(), batch->end());
  }
  return lines;
}

bool ClientHarness::no_batch_pending() {
  std::lock_guard lock(mutex_);
  return batches_.empty();
}

int ClientHarness::error_entries_with(std::string_view text) const {
  const std::string log = read_file(dir_.path() / "errors.txt");
  int count = 0;
  for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
  return count;
}

}  // namespace quorinth::testing

namespace quorinth::testing {

void ClientHarness::set_hand_over_full(bool full) {
  std::lock_guard lock(mutex_);
  hand_over_full_ = full;
  room_.notify_all();
}

bool ClientHarness::wait_for_waiting_readers(int count, milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(mutex_);
      if (readers_waiting_ == count) return true;
    }
    std::this_thread::sleep_for(milliseconds(2));
  }
  return false;
}

}  // namespace quorinth::testing
