#include "core/net/client_network.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "core/app/client_state.h"
#include "core/app/error_hooks.h"
#include "core/app/thread_name.h"
#include "core/logs/error_log.h"
#include "core/logs/profiler.h"
#include "core/mcp/mcp_syntax.h"
#include "core/net/line_reader.h"
#include "core/net/server_markers.h"
#include "core/net/server_stream.h"
#include "core/net/socket_system.h"

namespace quorinth {
namespace {

std::string make_conn_id() {
  static std::atomic<unsigned long> next{1};
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  return std::to_string(seconds) + "-" + std::to_string(next.fetch_add(1));
}

// A write to a connection the server has just closed must fail with an error, not end the
// process.
void ignore_broken_pipes() { ignore_broken_pipe_signal(); }

// Named from the starting thread where the system allows it, so the name is there before the
// thread runs: whoever lists the process's threads right after a start sees it.
void name_thread(std::thread& thread, const std::string& name) {
  name_started_thread(thread, name.c_str());
}

// Where a thread can name only itself.
void name_this_thread(const std::string& name) { quorinth::name_this_thread(name.c_str()); }

std::string comparable_host_name(std::string_view host) {
  std::string out(host);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::optional<double> as_time(double value) {
  if (value < 0) return std::nullopt;
  return value;
}

}  // namespace

ClientNetwork::ClientNetwork(Settings settings, std::function<void(std::string)> output_callback,
                             Hooks hooks)
    : settings_(std::move(settings)),
      output_callback_(std::move(output_callback)),
      hooks_(std::move(hooks)),
      conn_id_(make_conn_id()),
      log_object_(std::make_unique<Logger>(settings_.session)) {
  ignore_broken_pipes();
}

ClientNetwork::~ClientNetwork() {
  {
    // Under the workers lock, so that no thread can be started after the list is taken.
    std::lock_guard lock(workers_mutex_);
    stopping_ = true;
  }
  disconnect();
  std::list<Worker> workers;
  {
    std::lock_guard lock(workers_mutex_);
    workers.swap(workers_);
  }
  for (Worker& worker : workers) {
    if (worker.thread.get_id() == std::this_thread::get_id()) {
      worker.thread.detach();
    } else if (worker.thread.joinable()) {
      worker.thread.join();
    }
  }
}

double ClientNetwork::now() const {
  if (settings_.monotonic_now) return settings_.monotonic_now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool ClientNetwork::is_closing() const { return hooks_.closing && hooks_.closing(); }

void ClientNetwork::start_thread(std::string name, std::function<void()> body) {
  std::lock_guard lock(workers_mutex_);
  if (stopping_.load()) throw std::runtime_error("the connection object is being destroyed");
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([name, body = std::move(body), done] {
    name_this_thread(name);
    run_thread_body(name, body);
    done->store(true);
  });
  name_thread(thread, name);
  workers_.push_back({std::move(thread), std::move(done)});
}

ClientNetwork::Address ClientNetwork::address_for_attempt() {
  std::optional<Address> fresh;
  if (hooks_.server_address) fresh = hooks_.server_address();
  std::lock_guard lock(address_mutex_);
  bool required = false;
  if (fresh) {
    settings_.host = std::move(fresh->host);
    settings_.port = fresh->port;
    settings_.ssl_port = fresh->ssl_port;
    required = fresh->tls_required;
  }
  // The session's word may lag behind a connection made moments ago.
  required = required || (!verified_tls_host_.empty() && comparable_host_name(verified_tls_host_) ==
                                                             comparable_host_name(settings_.host));
  return {settings_.host, settings_.port, settings_.ssl_port, required};
}

void ClientNetwork::forget_verified_tls() {
  std::lock_guard lock(address_mutex_);
  verified_tls_host_.clear();
}

std::string ClientNetwork::host() const {
  std::lock_guard lock(address_mutex_);
  return settings_.host;
}

int ClientNetwork::port() const {
  std::lock_guard lock(address_mutex_);
  return settings_.port;
}

int ClientNetwork::ssl_port() const {
  std::lock_guard lock(address_mutex_);
  return settings_.ssl_port;
}

void ClientNetwork::connect() {
  if (stopping_.load() || _is_redirect_handoff_active() || connected_.load()) return;
  {
    std::lock_guard lock(connect_mutex_);
    if (connected_.load() || _connecting) return;
    _connecting = true;
  }
  struct ClearConnecting {
    ClientNetwork* self;
    ~ClearConnecting() {
      std::lock_guard lock(self->connect_mutex_);
      self->_connecting = false;
    }
  } clear_connecting{this};

  std::shared_ptr<ServerStream> old;
  {
    std::lock_guard lock(socket_mutex_);
    old = std::move(socket_);
    live_stream_ = nullptr;
    connected_ = false;
  }
  if (hooks_.wake_waiting_reader) hooks_.wake_waiting_reader();
  if (old) old->shutdown();
  old.reset();

  const Address address = address_for_attempt();
  try {
    store_connection(
        ServerStream::connect_tls(address.host, address.ssl_port, settings_.timeout, stopping_),
        address.host, address.ssl_port);
  } catch (const std::exception& tls_error) {
    // A close gave up on the attempt: nothing failed that anyone needs to hear about.
    if (stopping_.load()) return;
    connect_after_tls_failure(address, tls_error);
    return;
  }
  downgrade_notice_given_ = false;
  {
    std::lock_guard lock(address_mutex_);
    verified_tls_host_ = address.host;
  }
  if (hooks_.tls_verified) hooks_.tls_verified(address.host);
  connect_failures_.clear();
  start_auto_login();
}

void ClientNetwork::connect_after_tls_failure(const Address& address,
                                              const std::exception& tls_error) {
  log_connect_failure("SSL connection failed on port " + std::to_string(address.ssl_port) + ": " +
                      tls_error.what());
  if (address.tls_required) {
    // Seen over verified TLS before: a port that now refuses, resets or speaks something else
    // may be someone in the middle, and the plain port would carry the log-in line in clear.
    // The attempt fails as one on both ports does, and the usual retries follow.
    log_connect_failure("Not connecting to " + address.host + " on port " +
                        std::to_string(address.port) +
                        " without encryption: it was reached over verified TLS before");
    disconnect();
    if (hooks_.tls_downgrade_refused && !is_closing() && !downgrade_notice_given_.exchange(true)) {
      hooks_.tls_downgrade_refused(TLS_DOWNGRADE_REFUSED_NOTICE);
    }
    if (hooks_.connect_failed && !is_closing()) hooks_.connect_failed(current_port_.load() != 0);
    return;
  }
  // Servers without TLS rely on the plain port, so it is still tried. Only a port that refused
  // the connection outright says nothing about who answers; any other failure may be someone
  // in the middle, and the player must know that what follows (the auto-login line too)
  // travels in clear.
  const bool refused = dynamic_cast<const ConnectionRefused*>(&tls_error) != nullptr;
  const bool unverified = dynamic_cast<const TlsVerifyError*>(&tls_error) != nullptr;
  try {
    store_connection(
        ServerStream::connect_plain(address.host, address.port, settings_.timeout, stopping_),
        address.host, address.port);
  } catch (const std::exception& plain_error) {
    if (stopping_.load()) return;
    log_connect_failure(std::string("Failed to connect on both ports: ") + plain_error.what());
    disconnect();
    if (hooks_.connect_failed && !is_closing()) hooks_.connect_failed(current_port_.load() != 0);
    return;
  }
  if (!refused) {
    log_client_error("Connected to " + address.host + " on port " + std::to_string(address.port) +
                         " without encryption: " +
                         (unverified ? "the TLS port's certificate did not verify"
                                     : "the TLS port did not answer with TLS"),
                     "connect");
    if (hooks_.not_encrypted) {
      hooks_.not_encrypted(unverified ? NOT_ENCRYPTED_NOTICE : NOT_ENCRYPTED_PORT_NOTICE);
    }
  }
  // The failures are not forgotten on a connect: a server that accepts and closes connects
  // every time, and each attempt's failed TLS port would be written again. The limiter's
  // interval alone lets a failure back into the log.
  start_auto_login();
}

void ClientNetwork::log_connect_failure(const std::string& message) {
  if (auto entry = connect_failures_.admit(message, now())) log_client_error(*entry, "connect");
}

void ClientNetwork::store_connection(std::shared_ptr<ServerStream> stream, const std::string& host,
                                     int port) {
  const LineSource source{host, stream->is_tls()};
  if (hooks_.connection_opened) hooks_.connection_opened();
  std::unique_lock lock(socket_mutex_);
  socket_ = stream;
  live_stream_ = stream.get();
  connected_ = true;
  ++connections_made_;
  // The reader starts before anyone else can see the connection, so a connected socket is
  // never without one; it waits for this lock before its first look.
  try {
    start_thread("NetReceive", [this, stream, source] { receive_data(stream, source); });
  } catch (...) {
    socket_.reset();
    live_stream_ = nullptr;
    connected_ = false;
    stream->shutdown();
    throw;
  }
  current_port_ = port;
  lock.unlock();
  // A reader of an earlier connection may still wait for room.
  if (hooks_.wake_waiting_reader) hooks_.wake_waiting_reader();
  // The client state belongs to the interface thread.
  if (hooks_.safe_call_after) {
    _safe_call_after([port] { set_client_value("current_port", port); });
  } else {
    set_client_value("current_port", port);
  }
}

void ClientNetwork::start_auto_login() {
  if (!hooks_.auto_login_command) return;
  std::string command = hooks_.auto_login_command();
  if (command.empty()) return;
  _safe_call_after([this, command = std::move(command)]() mutable {
    // The log-in goes first: the lines typed meanwhile wait for it.
    auto send = [this, command] { send_text(command, Behind::nothing); };
    if (hooks_.call_later) {
      hooks_.call_later(AUTO_LOGIN_DELAY, std::move(send));
    } else {
      send();
    }
  });
}

bool ClientNetwork::is_current(const std::shared_ptr<ServerStream>& stream) {
  std::lock_guard lock(socket_mutex_);
  return socket_ == stream;
}

void ClientNetwork::settle_pending_disconnect_on_close() {
  if (!_is_disconnect_pending()) {
    if (hooks_.connection_lost && !is_closing() && !stopping_.load()) hooks_.connection_lost();
    return;
  }
  if (!is_closing() && hooks_.mark_intentional_disconnect) hooks_.mark_intentional_disconnect();
  _disconnect_pending_until = 0.0;
}

void ClientNetwork::receive_data(const std::shared_ptr<ServerStream>& stream,
                                 const LineSource& source) {
  LineReader reader;
  bool echo_off = false;
  std::array<char, RECEIVE_SIZE> buffer{};
  try {
    while (true) {
      {
        auto timing = profiler::span("network.receive_loop_ready");
        std::lock_guard lock(socket_mutex_);
        // Disconnected, or replaced by a newer connection with a reader of its own.
        if (socket_ != stream) return;
      }

      {
        auto timing = profiler::span("network.select_ready");
        stream->wait_readable();
      }
      ServerStream::ReadResult result;
      {
        auto timing = profiler::span("network.recv");
        result = stream->read_some(buffer.data(), buffer.size());
      }
      if (!is_current(stream)) return;
      if (result.status == ServerStream::ReadStatus::nothing_yet) continue;
      if (result.status == ServerStream::ReadStatus::closed) {
        settle_pending_disconnect_on_close();
        disconnect();
        return;
      }

      _last_recv_at = now();
      std::string text;
      const bool echo_was_off = echo_off;
      {
        auto timing = profiler::span("network.telnet_filter");
        std::lock_guard lock(filter_mutex_);
        text = telnet_filter_.feed(std::string_view(buffer.data(), result.size));
        echo_off = telnet_filter_.server_echoes();
      }
      if (text.empty() && echo_off == echo_was_off) continue;

      LineReader::Batch batch;
      {
        auto timing = profiler::span("network.decode_split");
        batch = reader.feed(text);
      }
      if (batch.out_of_band_cut) {
        const std::string message = "Out-of-band line longer than " +
                                    std::to_string(LineReader::MAX_PARTIAL_LINE) +
                                    " bytes; the rest of it was dropped";
        if (auto entry = overlong_lines_.admit(message, now())) {
          log_client_error(*entry, "receive_data");
        }
      }
      if (batch.marker == DisconnectMarker::none) {
        follow_server_echo(reader, echo_was_off, echo_off, batch.lines);
      }
      {
        auto timing = profiler::span("network.prepare_ui_lines", batch.lines.size());
        for (std::size_t i = 0; i < batch.lag_probes; ++i) send_out_of_band(LineReader::LAG_REPLY);
        if (batch.marker != DisconnectMarker::none) {
          _arm_pending_disconnect();
          if (batch.marker == DisconnectMarker::redirect) _suspend_reconnect_for_redirect();
        }
      }
      if (batch.lines.empty()) continue;

      auto timing = profiler::span("network.queue_to_ui", batch.lines.size());
      if (!hooks_.queue_network_messages ||
          !hooks_.queue_network_messages(*this, source, std::move(batch.lines))) {
        // Nobody will read this connection any more; leaving it open would stall the server.
        disconnect();
        return;
      }
      if (hooks_.wait_for_room) {
        hooks_.wait_for_room([this, current = stream.get()] {
          return live_stream_.load() != current || stopping_.load() || is_closing();
        });
      }
    }
  } catch (const StreamError&) {
    if (!is_current(stream)) return;
    std::cout << "Broken receive_data." << std::endl;
    settle_pending_disconnect_on_close();
    disconnect();
  } catch (...) {
    if (!is_current(stream)) return;
    log_client_error("[" + conn_id_ + "] Unexpected receive error: " +
                         describe_exception(std::current_exception()),
                     "receive_data");
    settle_pending_disconnect_on_close();
    disconnect();
  }
}

void ClientNetwork::follow_server_echo(LineReader& reader, bool echo_was_off, bool echo_off,
                                       std::vector<std::string>& lines) {
  if (!echo_off) {
    hidden_input_ = false;
    return;
  }
  if (!echo_was_off) {
    hidden_input_ = true;
  } else if (!lines.empty()) {
    hidden_input_ = false;  // the server went on talking: no answer is awaited any more
  }
  // A prompt without a line end would otherwise wait unseen until after the player answered.
  std::string prompt = reader.take_prompt();
  if (!prompt.empty()) {
    lines.push_back(std::move(prompt));
    hidden_input_ = true;
  }
}

void ClientNetwork::send_data(std::string_view text) { send_text(text, Behind::held_lines); }

void ClientNetwork::send_text(std::string_view text, Behind behind) {
  // A server of the LambdaMOO family takes a line beginning "#$#" for an out-of-band message
  // and strips a leading "#$\"": text that begins either way goes quoted, whoever sent it.
  if (mcp::needs_quote(text)) {
    send_line(mcp::quote_in_band(text), behind);
  } else {
    send_line(text, behind);
  }
}

void ClientNetwork::send_out_of_band(std::string_view text) { send_line(text, Behind::nothing); }

void ClientNetwork::send_line(std::string_view text, Behind behind) {
  if (behind == Behind::held_lines && connected_.load()) {
    // The reconnect is up, but the lines typed before it have not gone out yet.
    std::lock_guard lock(held_mutex_);
    if (holding_) {
      if (held_lines_.size() < MAX_HELD_LINES) held_lines_.emplace_back(text);
      return;
    }
  }
  if (!connected_.load()) {
    if (_is_redirect_handoff_active() || stopping_.load()) return;
    {
      std::lock_guard lock(held_mutex_);
      if (held_lines_.size() < MAX_HELD_LINES) held_lines_.emplace_back(text);
      // One reconnect at a time: the first held line has started it already.
      if (std::exchange(holding_, true)) return;
    }
    try {
      start_thread("NetReconnect", [this] { _connect_or_prompt_if_offline(); });
    } catch (const std::exception& error) {
      log_client_error(std::string("Unable to start reconnect: ") + error.what(), "send_data");
      std::lock_guard lock(held_mutex_);
      held_lines_.clear();
      holding_ = false;
    }
    return;
  }
  std::lock_guard lock(socket_mutex_);
  const std::shared_ptr<ServerStream> stream = socket_;
  if (!connected_.load() || !stream) return;
  _last_send_at = now();
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text);
  line += "\r\n";
  try {
    stream->write_all(line, settings_.timeout);
    // Servers close at once on a quit, without a banner: that close is the player's wish.
    if (is_quit_command(text)) _arm_pending_disconnect();
  } catch (const std::exception& error) {
    log_client_error(std::string("Error sending data: ") + error.what(), "send_data");
    disconnect();
  }
}

void ClientNetwork::disconnect() {
  std::shared_ptr<ServerStream> stream;
  {
    std::lock_guard lock(socket_mutex_);
    connected_ = false;
    stream = std::move(socket_);
    socket_.reset();
    live_stream_ = nullptr;
  }
  if (hooks_.wake_waiting_reader) hooks_.wake_waiting_reader();
  if (stream) stream->shutdown();
}

bool ClientNetwork::close(Seconds logger_timeout) {
  {
    std::lock_guard lock(workers_mutex_);
    stopping_ = true;
  }
  disconnect();
  if (!log_object_) return true;
  return log_object_->close(logger_timeout);
}

bool ClientNetwork::has_internet() {
  if (!hooks_.has_internet) return true;
  return hooks_.has_internet(INTERNET_PROBE_TIMEOUT);
}

void ClientNetwork::_suspend_reconnect_for_redirect() {
  const double end = now() + REDIRECT_HANDOFF_SECONDS;
  double current = _redirect_handoff_until.load();
  while (current < end && !_redirect_handoff_until.compare_exchange_weak(current, end)) {
  }
  if (!is_closing() && hooks_.suspend_reconnect) hooks_.suspend_reconnect(REDIRECT_HANDOFF_SECONDS);
}

void ClientNetwork::_clear_redirect_handoff() { _redirect_handoff_until = 0.0; }

bool ClientNetwork::_is_redirect_handoff_active() {
  double end = _redirect_handoff_until.load();
  if (end == 0.0) return false;
  if (now() < end) return true;
  _redirect_handoff_until.compare_exchange_strong(end, 0.0);
  return false;
}

void ClientNetwork::_arm_pending_disconnect() {
  _disconnect_pending_until = now() + PENDING_DISCONNECT_SECONDS;
}

bool ClientNetwork::_is_disconnect_pending() const {
  // The window lapses by the clock alone, so the receiving thread need not wake to close it.
  const double until = _disconnect_pending_until.load();
  return until != 0.0 && now() < until;
}

bool ClientNetwork::_safe_call_after(std::function<void()> work) {
  if (!hooks_.safe_call_after || is_closing()) return false;
  return hooks_.safe_call_after(std::move(work));
}

void ClientNetwork::settle_held_lines() {
  if (!connected_.load()) {
    bool dropped = false;
    {
      std::lock_guard lock(held_mutex_);
      dropped = !held_lines_.empty();
      held_lines_.clear();
      holding_ = false;
    }
    if (dropped && hooks_.announce && !is_closing()) {
      hooks_.announce(std::string(HELD_LINE_DROPPED));
    }
    return;
  }
  // After the auto-login, whose timer was set when the connection came up. Lines given until
  // then joined the held ones, so all go in the order they were given. Held as they go on the
  // wire: quoted already where they needed it.
  const auto send_all = [this] {
    std::vector<std::string> lines;
    {
      std::lock_guard lock(held_mutex_);
      lines.swap(held_lines_);
      holding_ = false;
    }
    for (const std::string& line : lines) send_line(line, Behind::held_lines);
  };
  const bool handed_over = _safe_call_after([this, send_all] {
    if (hooks_.call_later) {
      hooks_.call_later(AUTO_LOGIN_DELAY * 2, send_all);
    } else {
      send_all();
    }
  });
  if (!handed_over) {
    std::lock_guard lock(held_mutex_);
    held_lines_.clear();
    holding_ = false;
  }
}

void ClientNetwork::_release_offline_prompt() {
  std::lock_guard lock(offline_prompt_mutex_);
  _offline_prompt_active = false;
}

// The offline episode belongs to whoever set _offline_prompt_active: the dialog on the
// interface thread and the probes on workers between its showings. Only its end releases it,
// so many commands typed while offline still bring up one dialog.
void ClientNetwork::_connect_or_prompt_if_offline() {
  struct SettleHeld {
    ClientNetwork* self;
    ~SettleHeld() { self->settle_held_lines(); }
  } settle_held{this};
  if (_is_redirect_handoff_active()) return;
  connect();
  if (connected_.load() || stopping_.load() || has_internet()) return;
  {
    std::lock_guard lock(offline_prompt_mutex_);
    if (_offline_prompt_active) return;
    _offline_prompt_active = true;
  }
  if (!_safe_call_after([this] { _handle_offline_prompt(); })) _release_offline_prompt();
}

void ClientNetwork::_handle_offline_prompt() {
  if (_is_redirect_handoff_active() || stopping_.load() || !hooks_.offline_prompt ||
      !hooks_.offline_prompt(OFFLINE_DIALOG_TITLE, OFFLINE_DIALOG_MESSAGE)) {
    _release_offline_prompt();
    return;
  }
  // Try Again: the probe takes seconds, and the window must keep answering meanwhile.
  try {
    start_thread("NetReconnect", [this] { _probe_after_try_again(); });
  } catch (const std::exception& error) {
    _release_offline_prompt();
    log_client_error(std::string("Unable to start reconnect: ") + error.what(),
                     "_handle_offline_prompt");
  }
}

void ClientNetwork::_probe_after_try_again() {
  if (!has_internet()) {
    if (!_safe_call_after([this] { _handle_offline_prompt(); })) _release_offline_prompt();
    return;
  }
  _release_offline_prompt();
  if (!connected_.load()) connect();
}

bool ClientNetwork::has_socket() const {
  std::lock_guard lock(socket_mutex_);
  return socket_ != nullptr;
}

bool ClientNetwork::is_tls() const {
  std::lock_guard lock(socket_mutex_);
  return socket_ != nullptr && socket_->is_tls();
}

std::optional<double> ClientNetwork::last_recv_at() const { return as_time(_last_recv_at.load()); }
std::optional<double> ClientNetwork::last_send_at() const { return as_time(_last_send_at.load()); }

std::deque<std::string> ClientNetwork::gmcp_messages() const {
  std::lock_guard lock(filter_mutex_);
  return telnet_filter_.gmcp_messages();
}

}  // namespace quorinth
