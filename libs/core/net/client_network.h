#pragma once
// The client's one connection to the game server, reused for every reconnect. It connects over
// TLS first and falls back to the plain port, reads on a receiving thread of its own, strips
// telnet commands, cuts the stream into lines and hands each read's lines as one batch to the
// interface side. It answers the server's lag probe itself and keeps two short windows that
// tell the reconnection watcher when a lost connection is expected: after a disconnect banner,
// and while the server hands the connection over to another port.
//
// Everything it needs from the rest of the client arrives as hooks, each documented with the
// thread that calls it. Threads that enter this object:
// - connect(): the connection-start worker, the watcher's connect threads, and the worker that
//   send_data() starts when there is no connection. Attempts never overlap: a second caller
//   returns at once.
// - the receiving thread, one per connection; it calls queue_network_messages, wait_for_room
//   (where it may sleep while the interface side is far behind; every change of socket wakes
//   it), mark_intentional_disconnect, suspend_reconnect and send_data (for the lag reply).
// - the interface thread: send_data(), close(), the offline dialog, the auto-login timer, and
//   the dispatch's calls to the window operations.
// The connect-side lock is taken before the socket lock, never the other way round.
//
// Work handed to the interface thread refers to this object, which therefore must outlive the
// interface thread's queue; the destructor stops and joins every thread this object started.

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/logs/repeat_limiter.h"
#include "core/logs/session_logger.h"
#include "core/net/line_source.h"
#include "core/net/telnet_stream_filter.h"

namespace quorinth {

class LineReader;
class ServerStream;

class ClientNetwork {
 public:
  using Seconds = std::chrono::duration<double>;

  static constexpr Seconds CONNECT_TIMEOUT{10.0};
  static constexpr std::size_t RECEIVE_SIZE = 4096;
  static constexpr double PENDING_DISCONNECT_SECONDS = 5.0;
  static constexpr double REDIRECT_HANDOFF_SECONDS = 30.0;
  static constexpr double INTERNET_PROBE_TIMEOUT = 4.0;
  static constexpr std::chrono::milliseconds AUTO_LOGIN_DELAY{50};

  static constexpr std::string_view OFFLINE_DIALOG_TITLE = "Connection Error";
  static constexpr std::string_view OFFLINE_DIALOG_MESSAGE =
      "No internet connection detected.\n\nPress Try Again to retry, or Cancel to stop.";
  static constexpr std::string_view NOT_ENCRYPTED_NOTICE =
      "Warning: the server's certificate could not be verified, so this connection is not "
      "encrypted.";
  // The TLS port answered, but not with TLS (it hung up, reset, sent something else or never
  // finished the handshake), and the plain port was used instead.
  static constexpr std::string_view NOT_ENCRYPTED_PORT_NOTICE =
      "Warning: the server's encrypted port did not answer properly, so this connection is not "
      "encrypted.";
  // The session was reached over verified TLS before, and now its TLS port failed.
  static constexpr std::string_view TLS_DOWNGRADE_REFUSED_NOTICE =
      "The server's encrypted port did not answer as before; not connecting without encryption.";

  // Where the next attempt goes.
  struct Address {
    std::string host;
    int port = 0;      // plain TCP
    int ssl_port = 0;  // TLS
    // The session was reached over verified TLS before: no falling back to the plain port.
    bool tls_required = false;
  };

  struct Settings {
    std::string host;
    int port = 0;      // plain TCP
    int ssl_port = 0;  // TLS
    // Names the session logger's folder.
    std::string session;
    // Per address for connecting, for the TLS handshake, and for every send.
    Seconds timeout = CONNECT_TIMEOUT;
    // Monotonic seconds for the two windows; the steady clock when empty. Any thread.
    std::function<double()> monotonic_now;
  };

  // Every hook may be left empty; the comment says what then happens.
  struct Hooks {
    // Receiving thread. One read's complete lines, each ending in "\n", in order, with the
    // connection that carried them. False when the queue refuses them (the client is closing):
    // the connection is then dropped.
    std::function<bool(ClientNetwork&, const LineSource& source, std::vector<std::string> lines)>
        queue_network_messages;
    // Receiving thread, after each hand-over: waits while the interface side holds as much
    // read-ahead as it wants, until it has taken enough or `left_behind` answers true. Empty:
    // the reader never waits.
    std::function<void(const std::function<bool()>& left_behind)> wait_for_room;
    // Any thread: a reader waiting in wait_for_room looks at its `left_behind` again.
    std::function<void()> wake_waiting_reader;
    // Any thread. Runs work on the interface thread; false when nothing was scheduled. Empty:
    // nothing is ever scheduled (no auto-login, no offline dialog).
    std::function<bool(std::function<void()>)> safe_call_after;
    // Interface thread. A one-shot timer that runs `work` on the interface thread. Empty: the
    // work runs at once.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> work)> call_later;
    // Any thread. Whether the client is shutting down. Empty: never.
    std::function<bool()> closing;
    // Connecting thread. The session's auto-login command, empty when auto-login is off or
    // has no command. Asked after each successful connect. Empty: no auto-login.
    std::function<std::string()> auto_login_command;
    // Connecting thread: a new connection is up and nothing has been read from it yet, so what
    // belonged to the last one (an MCP session) can be forgotten.
    std::function<void()> connection_opened;
    // Receiving thread: the server closed the connection right after announcing it.
    std::function<void()> mark_intentional_disconnect;
    // Receiving or interface thread: the server is handing the connection over; no
    // reconnecting for this many seconds.
    std::function<void(double seconds)> suspend_reconnect;
    // Reconnect worker or interface thread. The internet probe. Empty: the internet is up.
    std::function<bool(double timeout_seconds)> has_internet;
    // Interface thread. The modal offline dialog with Try Again (true) and Cancel (false).
    // Empty: Cancel. The probe after Try Again runs on a worker, never on this thread.
    std::function<bool(std::string_view title, std::string_view message)> offline_prompt;
    // Receiving thread: the server closed the connection, or it broke, without any sign that
    // this was wanted (no disconnect banner, no quit, not closing).
    std::function<void()> connection_lost;
    // Connecting thread: an attempt failed on both ports. `ever_connected` tells a failed first
    // connection from a failed reconnect.
    std::function<void(bool ever_connected)> connect_failed;
    // Any thread: a notice for the player, shown and spoken in order with the output.
    std::function<void(const std::string& text)> announce;
    // Connecting thread, at the start of every attempt: the session's host and ports as they
    // are now, so that details the player edited apply to the next attempt. Empty: those of
    // the Settings.
    std::function<Address()> server_address;
    // Connecting thread. The TLS port failed other than by refusing the connection and the
    // plain port was used instead; `notice` (NOT_ENCRYPTED_NOTICE for a certificate that did not
    // verify, NOT_ENCRYPTED_PORT_NOTICE otherwise) is for the player. Empty: only the error log
    // knows.
    std::function<void(std::string_view notice)> not_encrypted;
    // Connecting thread. A connection to `host` was made over TLS with a verified certificate:
    // the session should remember it, if it does not already.
    std::function<void(const std::string& host)> tls_verified;
    // Connecting thread. The TLS port failed on an address that requires TLS, so nothing was
    // connected; `notice` (TLS_DOWNGRADE_REFUSED_NOTICE) is for the player, once until a
    // connection is made again. The attempt then counts as failed (connect_failed).
    std::function<void(std::string_view notice)> tls_downgrade_refused;
  };

  static constexpr std::string_view HELD_LINE_DROPPED =
      "Could not reconnect; the command was not sent.";
  // Lines typed while disconnected wait for the reconnect they start, up to this many.
  static constexpr std::size_t MAX_HELD_LINES = 20;

  // `output_callback` is kept for the line dispatch, which shows kept lines through it. Creates
  // the session logger (under app_dir()) and the telnet filter; does not connect.
  ClientNetwork(Settings settings, std::function<void(std::string)> output_callback, Hooks hooks);
  ~ClientNetwork();
  ClientNetwork(const ClientNetwork&) = delete;
  ClientNetwork& operator=(const ClientNetwork&) = delete;

  // One attempt, TLS port then plain port; returns when it has succeeded or failed, or soon
  // after close(). On success a receiving thread reads the new connection and the auto-login is
  // scheduled.
  void connect();

  // Sends a line of text (UTF-8: typed, an alias, the auto-login, an edit upload) followed by
  // CR LF; one that begins with "#$#" or "#$\"" goes quoted with "#$\"" in front, so the
  // server reads it as text. Without a connection the line is held and, unless a redirect
  // hand-off is under way, a reconnect is tried on a worker thread, with the offline dialog
  // when the internet is gone; the held lines follow the auto-login once it connects, and are
  // dropped with a notice when it does not. Any thread.
  void send_data(std::string_view text);
  // The same for one of the client's own out-of-band lines ("#$#client_network_lag", the
  // handshake, the update requests, MCP messages): sent as it is.
  void send_out_of_band(std::string_view text);

  // Drops the connection, if any. Any thread, any number of times.
  void disconnect();

  // Raises the stop flag, so that a connect attempt under way gives up within a fraction of a
  // second and no new one starts, then disconnect(), then closes the session logger, waiting at
  // most `logger_timeout`. Answers whether the logger wrote everything and closed. Interface
  // thread, at shut-down.
  bool close(Seconds logger_timeout = Logger::DEFAULT_CLOSE_TIMEOUT);

  // The internet probe with its usual time-out.
  bool has_internet();

  // The player allowed the plain port again: a host reached over verified TLS during this run
  // no longer requires TLS by that alone. Any thread.
  void forget_verified_tls();

  // Schedules the auto-login command on the interface thread, sent after AUTO_LOGIN_DELAY.
  void start_auto_login();

  // The redirect hand-off window: no reconnecting while the server moves the connection.
  void _suspend_reconnect_for_redirect();
  void _clear_redirect_handoff();
  bool _is_redirect_handoff_active();

  // The pending-disconnect window: a server close while it is set is a wanted disconnect.
  void _arm_pending_disconnect();
  bool _is_disconnect_pending() const;

  // Hands work to the interface thread; false, and nothing posted, when closing.
  bool _safe_call_after(std::function<void()> work);

  // `connected` may be read without the lock as a quick test.
  bool connected() const { return connected_.load(); }
  // How many connections this object has made so far. Any thread.
  unsigned long long connections_made() const { return connections_made_.load(); }
  bool has_socket() const;
  bool is_tls() const;

  // Those of the latest attempt (of the Settings before the first). Any thread.
  std::string host() const;
  int port() const;
  int ssl_port() const;
  // The port of the last successful connection, 0 before the first; also stored as the
  // "current_port" client value, on the interface thread.
  int current_port() const { return current_port_.load(); }
  const std::string& conn_id() const { return conn_id_; }
  const std::function<void(std::string)>& output_callback() const { return output_callback_; }
  Logger* log_object() { return log_object_.get(); }
  // Monotonic times of the last read with data and of the last send.
  std::optional<double> last_recv_at() const;
  std::optional<double> last_send_at() const;
  // True once for the line the player types at a password prompt (the server said WILL ECHO):
  // that line is to be sent only, never shown, logged or kept. Interface thread.
  bool take_hidden_input() { return hidden_input_.exchange(false); }

  // GMCP payloads the telnet filter has collected, oldest first.
  std::deque<std::string> gmcp_messages() const;

 private:
  void receive_data(const std::shared_ptr<ServerStream>& stream, const LineSource& source);
  // The line as it goes on the wire, with CR LF added. A line of text joins the held lines
  // while they wait for the reconnect they started, so it cannot overtake them; the
  // auto-login and the client's own out-of-band lines never wait behind them.
  enum class Behind { held_lines, nothing };
  void send_text(std::string_view text, Behind behind);
  void send_line(std::string_view wire, Behind behind);
  // After each read: follows the server's echo and shows a password prompt at once.
  void follow_server_echo(LineReader& reader, bool echo_was_off, bool echo_off,
                          std::vector<std::string>& lines);
  void settle_pending_disconnect_on_close();
  bool is_current(const std::shared_ptr<ServerStream>& stream);
  void store_connection(std::shared_ptr<ServerStream> stream, const std::string& host, int port);
  // The attempt's TLS port failed with `tls_error`: the plain port, unless TLS is required.
  void connect_after_tls_failure(const Address& address, const std::exception& tls_error);
  void _connect_or_prompt_if_offline();
  // After an on-demand reconnect: the lines typed while disconnected go out, or are dropped.
  void settle_held_lines();
  void log_connect_failure(const std::string& message);
  void _handle_offline_prompt();
  void _probe_after_try_again();
  void _release_offline_prompt();
  Address address_for_attempt();
  bool is_closing() const;
  double now() const;
  void start_thread(std::string name, std::function<void()> body);

  mutable std::mutex address_mutex_;  // guards the address fields of settings_, and the next
  Settings settings_;
  // Reached over verified TLS in this run: required from then on, whatever the session says.
  std::string verified_tls_host_;
  std::atomic<bool> downgrade_notice_given_{false};
  std::function<void(std::string)> output_callback_;
  Hooks hooks_;
  std::string conn_id_;
  std::unique_ptr<Logger> log_object_;

  mutable std::mutex filter_mutex_;  // an old receiving thread may still be finishing a read
  TelnetStreamFilter telnet_filter_;

  std::mutex connect_mutex_;
  bool _connecting = false;

  mutable std::recursive_mutex socket_mutex_;
  std::shared_ptr<ServerStream> socket_;
  // socket_, readable without the lock by a reader waiting for room in the hand-over, which
  // must learn at once that it was left behind. Set with socket_, under its lock.
  std::atomic<const ServerStream*> live_stream_{nullptr};
  std::atomic<bool> connected_{false};
  std::atomic<int> current_port_{0};
  std::atomic<unsigned long long> connections_made_{0};

  std::mutex offline_prompt_mutex_;
  bool _offline_prompt_active = false;

  std::atomic<double> _redirect_handoff_until{0.0};
  std::atomic<double> _disconnect_pending_until{0.0};
  std::atomic<double> _last_recv_at{-1.0};
  std::atomic<double> _last_send_at{-1.0};
  std::atomic<bool> hidden_input_{false};

  std::mutex held_mutex_;
  std::vector<std::string> held_lines_;
  // From the first held line until the held lines are sent or dropped.
  bool holding_ = false;
  RepeatLimiter connect_failures_;
  RepeatLimiter overlong_lines_;

  std::atomic<bool> stopping_{false};
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex workers_mutex_;
  std::list<Worker> workers_;
};

}  // namespace quorinth
