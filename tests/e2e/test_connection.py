"""The real client against the demo world on loopback: TLS first, server text shown, spoken and
logged, typed lines reaching the server, the offline question at start, and reconnection."""

import datetime
import os
import re
import socket
import time

import quorinth_e2e as q
from gi.repository import Atspi

STAMP = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}"


def todays_log(app_dir, session="Default"):
    today = datetime.date.today()
    return app_dir.file("logs", session, str(today.year), today.strftime("%B"),
                        f"{today.day}.txt")


def read_log(app_dir):
    path = todays_log(app_dir)
    if not os.path.exists(path):
        return ""
    with open(path, encoding="utf-8") as f:
        return f.read()


def send(client, entry, line):
    client.type_text(entry, line)
    q.wait_for(f"{line!r} typed", lambda: client.text(entry) == line)
    client.keys("Return")
    q.wait_for(f"{line!r} sent", lambda: client.text(entry) == "")


def closed_port():
    """A loopback port with nobody listening, that a test can open later."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def test_the_client_connects_over_tls_shows_speaks_sends_and_logs(app_dir):
    world = q.World()
    try:
        world.use_in(app_dir)
        with q.SpeechCapture() as capture:
            with q.Client(app_dir) as client:
                output = client.by_id("output")
                text = q.wait_for("server text in the output pane",
                                  lambda: "*** Connected ***" in client.text(output) and
                                  client.text(output))
                assert "\xff" not in text
                first = text.strip().splitlines()[0]
                capture.wait_for_utterance(first)
                assert all(r["tls"] for r in world.sent_lines()), "the first choice is TLS"
                entry = client.by_id("input")
                send(client, entry, "say hello there")
                q.wait_for("the world's answer", lambda: "hello there" in
                           client.text(output).split("say hello there", 1)[-1])
                # Telnet bytes, colours, markers and out-of-band lines of every kind.
                for script in ("@iac", "@colors", "@gag", "@probe", "@buffer news Buffered.",
                               "@sound sounds/none.ogg"):
                    send(client, entry, script)
                q.wait_for("the last script's effect",
                           lambda: "Shown and spoken." in client.text(output))
                send(client, entry, "say done")
                q.wait_for("the last line in the log", lambda: "You say, \"done\"" in
                           read_log(app_dir), timeout=10)
                shown = client.text(output)
        log = read_log(app_dir)
        lines = log.splitlines()
        bodies = [re.sub("\t\\[" + STAMP + "\\]$", "", line) for line in lines]
        for line in lines:
            assert re.fullmatch(f".+\t\\[{STAMP}\\]|{STAMP}", line), line
        assert "Welcome to the Demo World, a small place to try the client." in bodies
        assert "Telnet inside text." in bodies
        assert "Colour 31" in bodies and "\x1b" not in log
        assert "Shown but not spoken" in bodies and "Neither shown nor spoken" in bodies
        assert "GAG" not in log and "#$#" not in log and "\xff" not in log
        # Every shown line is in the log, in the order shown.
        shown_lines = [line for line in shown.splitlines() if line.strip()]
        logged = [b for b in bodies if b.strip()]
        assert [b for b in logged if b in shown_lines] == shown_lines
        assert "Neither shown nor spoken" not in shown
    finally:
        world.stop()


def test_offline_at_start_asks_and_cancel_ends_the_client(app_dir):
    settings = app_dir.read_json("settings.json")
    settings["internet_probe_targets"] = [["127.0.0.1", closed_port()]]
    app_dir.write_json("settings.json", settings)
    app_dir.write_json("sessions/Default.json", {
        "session_name": "Demo", "game_name": "World", "host_name": "localhost",
        "default_port": closed_port(), "tls_port": closed_port()})
    app_dir.restart_marker("Default")
    with q.Client(app_dir) as client:
        question = client.find(Atspi.Role.ALERT, "Connection Error")
        assert ("label", "No internet connection detected.\n\nPress Try Again to retry, or "
                "Cancel to exit.") in client.named(question)
        client.click(client.find(Atspi.Role.PUSH_BUTTON, "Cancel", root=question))
        assert client.wait_exit() == 0


def test_try_again_connects_once_the_network_is_back(app_dir):
    world = q.World()
    port = closed_port()
    try:
        world.use_in(app_dir)
        settings = app_dir.read_json("settings.json")
        settings["internet_probe_targets"] = [["127.0.0.1", port]]
        app_dir.write_json("settings.json", settings)
        with q.Client(app_dir) as client:
            again = client.find(Atspi.Role.PUSH_BUTTON, "Try Again")
            assert world.connections() == 0
            with socket.socket() as probe:
                probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                probe.bind(("127.0.0.1", port))
                probe.listen(8)
                client.click(again)
                output = client.by_id("output")
                q.wait_for("the world's banner",
                           lambda: "*** Connected ***" in client.text(output))
            assert world.connections() == 1
    finally:
        world.stop()


def test_a_lost_connection_is_announced_once_and_reconnected(app_dir):
    world = q.World()
    try:
        world.use_in(app_dir)
        settings = app_dir.read_json("settings.json")
        settings.update({"auto_reconnect": True, "log_timestamp": False})
        app_dir.write_json("settings.json", settings)
        with q.SpeechCapture() as capture:
            with q.Client(app_dir) as client:
                output = client.by_id("output")
                q.wait_for("the first banner", lambda: "*** Connected ***" in client.text(output))
                send(client, client.by_id("input"), "@drop")
                notice = "*** Auto reconnect in progress... ***"
                q.wait_for("the reconnection", lambda: world.connections() == 2)
                q.wait_for("the second banner",
                           lambda: client.text(output).count("*** Connected ***") == 2)
                capture.wait_for_utterance(notice)
                q.pump(3)  # two more watch checks: still one announcement
                assert client.text(output).count(notice) == 1
                assert capture.utterances().count(notice) == 1
        assert "*** Connected ***\n" in read_log(app_dir), "time stamps off: the text alone"
    finally:
        world.stop()


def test_without_auto_reconnect_a_loss_is_told_and_the_next_typed_line_reconnects(app_dir):
    world = q.World()
    try:
        world.use_in(app_dir)
        with q.SpeechCapture() as capture:
            with q.Client(app_dir) as client:
                output = client.by_id("output")
                entry = client.by_id("input")
                q.wait_for("the banner", lambda: "*** Connected ***" in client.text(output))
                send(client, entry, "@drop")
                lost = "*** Connection lost. Type a command to reconnect. ***"
                q.wait_for("the loss told", lambda: lost in client.text(output))
                capture.wait_for_utterance(lost)
                q.pump(5)
                assert "Auto reconnect" not in client.text(output)
                assert client.text(output).count(lost) == 1
                assert world.connections() == 1
                send(client, entry, "say kept for the reconnect")
                q.wait_for("a connection on demand", lambda: world.connections() == 2)
                q.wait_for("the second banner",
                           lambda: client.text(output).count("*** Connected ***") == 2)
                q.wait_for("the typed line sent once the connection is back",
                           lambda: [r.get("line") for r in world.sent_lines()].count(
                               "say kept for the reconnect") == 1)
                last = [r for r in world.sent_lines() if "line" in r][-1]
                assert last["connection"] == 2 and last["line"] == "say kept for the reconnect"
    finally:
        world.stop()


class HeldListener:
    """A loopback listener that takes every connection and keeps it open without a word, as a
    TLS port whose server never answers the handshake."""

    def __init__(self, host="127.0.0.1", port=0):
        import threading
        self.socket = socket.socket()
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.socket.bind((host, port))
        self.socket.listen(8)
        self.port = self.socket.getsockname()[1]
        self.held = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                self.held.append(self.socket.accept()[0])
            except OSError:
                return

    def stop(self):
        self.socket.close()
        for connection in self.held:
            connection.close()


def test_closing_during_a_connect_that_is_never_answered_ends_at_once(app_dir):
    silent = HeldListener()
    try:
        app_dir.write_json("sessions/Default.json", {
            "session_name": "Demo", "game_name": "World", "host_name": "127.0.0.1",
            "default_port": closed_port(), "tls_port": silent.port})
        app_dir.restart_marker("Default")
        with q.Client(app_dir) as client:
            client.by_id("input")
            # The handshake would wait ten seconds before the plain port is tried.
            q.wait_for("the TLS attempt under way", lambda: silent.held)
            started = time.monotonic()
            client.request_close()
            status = client.wait_exit(timeout=15)
            elapsed = time.monotonic() - started
            assert status == 0, f"status {status}: {client.stderr()[-3000:]}"
            assert elapsed < 2.0, f"the client took {elapsed:.2f} s to end"
    finally:
        silent.stop()


def choose_from_menu(client, mnemonic, *moves):
    client.keys(mnemonic)
    q.wait_for("the menu open", lambda: any(
        node.get_role() == Atspi.Role.MENU and
        node.get_state_set().contains(Atspi.StateType.SELECTED) for node in q.walk(
            client.find(Atspi.Role.MENU_BAR, showing=False))))
    client.keys(*moves, "Return")


def test_a_host_changed_in_server_details_is_the_one_the_next_connect_uses(app_dir):
    world = q.World()
    # The changed host: another loopback address, where only the world's plain port answers.
    elsewhere = HeldListener("127.0.0.2", world.plain)
    try:
        world.use_in(app_dir, host_name="127.0.0.1")
        with q.Client(app_dir) as client:
            output = client.by_id("output")
            entry = client.by_id("input")
            q.wait_for("the banner", lambda: "*** Connected ***" in client.text(output))
            client.focus(entry)
            q.pump(0.4)
            choose_from_menu(client, "alt+m", "Down", "Down")
            client.find(name="Manage server details")
            client.keys("Return")  # "Change host name", the first choice
            client.find(name="Host name")
            client.type("127.0.0.2")
            client.keys("Return")
            client.find(name="Added host '127.0.0.2'.")
            client.keys("Return")
            client.find(name="Manage server details")
            client.keys("Escape")
            q.wait_for("the session saved", lambda: app_dir.read_json(
                "sessions/Default.json")["host_name"] == "127.0.0.2")

            send(client, entry, "@drop")
            client.find(Atspi.Role.LABEL, "Connection: Disconnected")
            send(client, entry, "look")
            q.wait_for("a connection to the changed host", lambda: elsewhere.held)
            assert world.connections() == 1
    finally:
        elsewhere.stop()
        world.stop()


class ResettingListener:
    """A loopback TLS port that takes every connection and resets it at once, as someone in
    the middle can make the game's TLS port do."""

    def __init__(self):
        import struct
        import threading
        self._linger = struct.pack("ii", 1, 0)
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(8)
        self.port = self.socket.getsockname()[1]
        self.accepted = 0
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                connection = self.socket.accept()[0]
            except OSError:
                return
            self.accepted += 1
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, self._linger)
            connection.close()

    def stop(self):
        self.socket.close()


def server_details(client, *moves):
    """Opens "Manage server details" from the menu and picks the entry `moves` lead to."""
    choose_from_menu(client, "alt+m", "Down", "Down")
    client.find(name="Manage server details")
    client.keys(*moves, "Return")


def test_after_verified_tls_a_failing_tls_port_never_leads_to_plain_until_allowed(app_dir):
    world = q.World()
    hostile = ResettingListener()
    login = "connect guest kept-secret"
    try:
        world.use_in(app_dir, auto_login=True, auto_login_string=login)
        with q.SpeechCapture() as capture:
            with q.Client(app_dir) as client:
                output = client.by_id("output")
                entry = client.by_id("input")
                q.wait_for("the banner", lambda: "*** Connected ***" in client.text(output))
                q.wait_for("the session remembering TLS", lambda: app_dir.read_json(
                    "sessions/Default.json").get("verified_tls_host") == "localhost")
                client.focus(entry)
                q.pump(0.4)
                # The TLS port now resets every connection; the plain port still answers.
                server_details(client, "Down", "Down")
                client.find(name="Manage port")
                client.type(str(hostile.port))
                client.keys("Return")
                client.find(name=f"Added TLS port '{hostile.port}'.")
                client.keys("Return")
                client.find(name="Manage server details")
                client.keys("Escape")
                send(client, entry, "@drop")
                client.find(Atspi.Role.LABEL, "Connection: Disconnected")
                send(client, entry, "look")
                refused = ("The server's encrypted port did not answer as before; not "
                           "connecting without encryption.")
                q.wait_shown(client, output, refused)
                capture.wait_for_utterance(refused)
                assert hostile.accepted >= 1
                assert world.connections() == 1
                assert all(r["tls"] for r in world.sent_lines()), world.sent_lines()

                # The player allows the plain port again; the next connect uses it, and says so.
                server_details(client, "Down", "Down", "Down")
                client.click(client.find(Atspi.Role.PUSH_BUTTON, "Yes"))
                client.find(name="Connections to 'localhost' may again fall back to the "
                                 "unencrypted port.")
                client.keys("Return")
                client.find(name="Manage server details")
                client.keys("Escape")
                assert app_dir.read_json("sessions/Default.json")["verified_tls_host"] == ""
                send(client, entry, "look")
                q.wait_for("a plain connection", lambda: world.connections() == 2)
                q.wait_shown(client, output, "Warning: the server's encrypted port did not "
                             "answer properly, so this connection is not encrypted.")
                plain = [r for r in world.sent_lines() if not r["tls"]]
                assert plain and plain[0].get("event") == "connect", plain
    finally:
        hostile.stop()
        world.stop()


if __name__ == "__main__":
    q.run([test_the_client_connects_over_tls_shows_speaks_sends_and_logs,
           test_offline_at_start_asks_and_cancel_ends_the_client,
           test_try_again_connects_once_the_network_is_back,
           test_a_lost_connection_is_announced_once_and_reconnected,
           test_without_auto_reconnect_a_loss_is_told_and_the_next_typed_line_reconnects,
           test_closing_during_a_connect_that_is_never_answered_ends_at_once,
           test_a_host_changed_in_server_details_is_the_one_the_next_connect_uses,
           test_after_verified_tls_a_failing_tls_port_never_leads_to_plain_until_allowed])
