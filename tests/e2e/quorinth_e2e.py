"""Drives the real client the way a blind player's desktop does: through the accessibility
tree, inside the sandbox that sandbox.sh sets up (a private network, D-Bus session and X display).

Every wait polls with a deadline while pumping the GLib main context; nothing sleeps blindly.
"""

import collections
import contextlib
import ctypes
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import traceback

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

DEFAULT_TIMEOUT = 30.0


CONTROL_ROLES = {Atspi.Role.TEXT, Atspi.Role.PASSWORD_TEXT, Atspi.Role.COMBO_BOX,
                 Atspi.Role.CHECK_BOX, Atspi.Role.PUSH_BUTTON, Atspi.Role.TABLE, Atspi.Role.LIST}


class E2EFailure(AssertionError):
    pass


def pump(seconds=0.0):
    """Lets GLib deliver pending accessibility traffic for a moment."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while context.pending():
            context.iteration(False)
        if time.monotonic() >= end:
            return
        time.sleep(0.02)


def wait_for(what, condition, timeout=DEFAULT_TIMEOUT, interval=0.05):
    """Polls `condition` until it answers something truthy; fails naming `what`."""
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            value = condition()
            if value:
                return value
        except Exception as error:  # the tree changes under us while the client starts
            last_error = error
        pump(interval)
    detail = f" (last error: {last_error})" if last_error else ""
    raise E2EFailure(f"timed out waiting for {what}{detail}")


class Display:
    """A virtual X display with a small window manager, so activation works as on a desktop."""

    def __init__(self, runtime):
        fd_file = os.path.join(runtime, "display")
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            raise E2EFailure("Xvfb did not report a display")
        os.environ["DISPLAY"] = ":" + number.decode().strip()
        with open(fd_file, "w") as f:
            f.write(os.environ["DISPLAY"])
        # Without this the D-Bus-activated accessibility registry has no display.
        subprocess.run(["dbus-update-activation-environment", "DISPLAY"], check=False)
        self.wm = None
        if shutil.which("openbox"):
            self.wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)

    def stop(self):
        for process in (self.wm, self.xvfb):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()


class PulseAudio:
    """A real sound server for the client: Debian's PulseAudio inside the sandbox, with a null
    sink (no sound card here) whose monitor is recorded as it plays, 48 kHz signed 16-bit stereo.
    SDL in the client picks it up through PULSE_RUNTIME_PATH. Stopped by its process ids."""

    RATE = 48000
    FRAME = 4

    def __init__(self, runtime):
        # Speech-dispatcher's fallback module says aloud that it has no synthesiser: into this
        # sound server, over the sounds under test. Unless a test set up speech, none starts.
        config = os.path.join(os.environ["XDG_CONFIG_HOME"], "speech-dispatcher")
        if not os.path.exists(os.path.join(config, "speechd.conf")):
            os.makedirs(config, exist_ok=True)
            with open(os.path.join(config, "speechd.conf"), "w") as f:
                f.write("DisableAutoSpawn\n")
        self.dir = os.path.join(runtime, "pulse")
        os.makedirs(self.dir, exist_ok=True)
        os.environ["PULSE_RUNTIME_PATH"] = self.dir
        self.server = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
             "-L", "module-null-sink sink_name=null", "-L", "module-native-protocol-unix"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the sound server", lambda: subprocess.run(
            ["pactl", "info"], capture_output=True).returncode == 0)
        os.environ["SDL_AUDIODRIVER"] = "pulseaudio"
        self.path = os.path.join(runtime, "recorded-audio.raw")
        self._out = open(self.path, "wb")
        self.recorder = subprocess.Popen(
            ["parec", "-d", "null.monitor", "--raw", "--format=s16le", f"--rate={self.RATE}",
             "--channels=2", "--latency-msec=5"], stdout=self._out, stderr=subprocess.DEVNULL)
        wait_for("the recording to start", lambda: os.path.getsize(self.path) > 0)

    def mark(self):
        """Where the recording stands now, in bytes."""
        return os.path.getsize(self.path) // self.FRAME * self.FRAME

    def samples_since(self, mark):
        with open(self.path, "rb") as f:
            f.seek(mark)
            data = f.read()
        import array
        samples = array.array("h")
        samples.frombytes(data[:len(data) // 2 * 2])
        return samples

    def peak_since(self, mark):
        return max((abs(s) for s in self.samples_since(mark)), default=0)

    def sound_since(self, mark, timeout=15):
        """The peak of the next sound: waits for it to start, then for it to be over."""
        wait_for("a sound in the recording", lambda: self.peak_since(mark) > 50, timeout=timeout)
        time.sleep(0.6)
        return self.peak_since(mark)

    def loud_seconds_since(self, mark, threshold=50):
        """From the first to the last sample above `threshold`, in seconds."""
        samples = self.samples_since(mark)
        loud = [i for i, s in enumerate(samples) if abs(s) > threshold]
        return (loud[-1] - loud[0]) / (2 * self.RATE) if loud else 0.0

    def sink_inputs(self):
        """The playing streams: one dict each with the stream's "index" (a new stream gets a new
        one) and "corked" (True, False)."""
        listing = subprocess.run(["pactl", "list", "sink-inputs"], capture_output=True,
                                 text=True).stdout
        streams = []
        for line in listing.splitlines():
            if line.startswith("Sink Input #"):
                streams.append({"index": int(line.split("#", 1)[1])})
            elif streams and line.strip().startswith("Corked:"):
                streams[-1]["corked"] = line.split(":", 1)[1].strip() == "yes"
        return streams

    def stop(self):
        os.environ["SDL_AUDIODRIVER"] = "dummy"
        for process in (self.recorder, self.server):
            stop_process(process)
        self._out.close()


class Keyring:
    """A real Secret Service for the client: gnome-keyring-daemon with a fresh login keyring,
    unlocked, on the sandbox's own D-Bus session. Stopped by its process id."""

    def __init__(self, runtime):
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(runtime, "keyring-data"))
        self.process = subprocess.Popen(
            ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        self.process.stdin.write(b"quorinth")
        self.process.stdin.close()
        wait_for("the Secret Service on the session bus", self._owned, timeout=30)

    @staticmethod
    def _owned():
        reply = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
             "string:org.freedesktop.secrets"], capture_output=True, text=True)
        return "boolean true" in reply.stdout

    def stop(self):
        stop_process(self.process)


def stop_process(process, grace=5):
    """Ends a process this harness started: TERM, then KILL after `grace` seconds."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def secret_lookup(session):
    """The session's log-in line as the Secret Service holds it, or None."""
    found = subprocess.run(["secret-tool", "lookup", "application", "quorinth",
                            "session", session], capture_output=True, text=True)
    return found.stdout if found.returncode == 0 else None


def secret_store(session, line):
    subprocess.run(["secret-tool", "store", "--label", f"test {session}", "application",
                    "quorinth", "session", session], input=line, text=True, check=True)


class LineServer:
    """A plain TCP peer on loopback that speaks lines: it greets each connection with `greeting`
    and answers every line it receives with what `reply` gives (a list of lines, or nothing).
    Everything received is kept, in order. Stopped with stop()."""

    def __init__(self, greeting=(), reply=None):
        import threading
        self.greeting = list(greeting)
        self.reply = reply
        self.received = []
        self.connections = []
        self._lock = threading.Lock()
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        import threading
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            with self._lock:
                self.connections.append(connection)
            threading.Thread(target=self._serve, args=(connection,), daemon=True).start()

    def _serve(self, connection):
        try:
            for line in self.greeting:
                connection.sendall(line.encode() + b"\r\n")
            pending = b""
            while True:
                chunk = connection.recv(4096)
                if not chunk:
                    return
                pending += chunk
                while b"\r\n" in pending:
                    raw, pending = pending.split(b"\r\n", 1)
                    line = raw.decode("utf-8", "replace")
                    with self._lock:
                        self.received.append(line)
                    for answer in (self.reply(line) if self.reply else None) or ():
                        connection.sendall(answer.encode() + b"\r\n")
        except OSError:
            return

    def lines(self):
        with self._lock:
            return list(self.received)

    def broadcast(self, *lines):
        """Sends lines to every connected client, unasked."""
        with self._lock:
            connections = list(self.connections)
        for connection in connections:
            for line in lines:
                connection.sendall(line.encode() + b"\r\n")

    def connected(self):
        with self._lock:
            return bool(self.connections)

    def stop(self):
        try:
            self.listener.close()
        except OSError:
            pass
        with self._lock:
            for connection in self.connections:
                try:
                    connection.close()
                except OSError:
                    pass


def refused_port():
    """A loopback port that refuses connections: bound, never listening."""
    holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    holder.bind(("127.0.0.1", 0))
    refused_port.held.append(holder)
    return holder.getsockname()[1]


refused_port.held = []


def use_server(app_dir, port, session="Default", settings=None):
    """A session that connects to a plain-text peer on loopback (its TLS port refuses, so the
    client falls back at once), opened at the next start without the sessions menu."""
    app_dir.write_json(f"sessions/{session}.json", {
        "session_name": "", "game_name": "Test", "host_name": "127.0.0.1",
        "default_port": port, "tls_port": refused_port()})
    if settings:
        merged = app_dir.read_json("settings.json")
        merged.update(settings)
        app_dir.write_json("settings.json", merged)
    app_dir.restart_marker(session)


class BellWatcher:
    """Counts the keyboard bells rung on the display (what the toolkit's bell does), through the
    X keyboard extension's bell notifications."""

    XKB_USE_CORE_KBD = 0x100
    XKB_BELL_NOTIFY_MASK = 1 << 8
    XKB_BELL_NOTIFY = 8

    def __init__(self):
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XkbQueryExtension.argtypes = [ctypes.c_void_p] + [ctypes.POINTER(ctypes.c_int)] * 5
        x.XkbSelectEvents.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_ulong,
                                      ctypes.c_ulong]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.display = x.XOpenDisplay(None)
        if not self.display:
            raise E2EFailure("no X display for the bell watcher")
        opcode, event_base, error_base = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        major, minor = ctypes.c_int(1), ctypes.c_int(0)
        if not x.XkbQueryExtension(self.display, ctypes.byref(opcode), ctypes.byref(event_base),
                                   ctypes.byref(error_base), ctypes.byref(major),
                                   ctypes.byref(minor)):
            raise E2EFailure("the display has no keyboard extension")
        self.event_base = event_base.value
        x.XkbSelectEvents(self.display, self.XKB_USE_CORE_KBD, self.XKB_BELL_NOTIFY_MASK,
                          self.XKB_BELL_NOTIFY_MASK)
        x.XFlush(self.display)
        self.count = 0

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def bells(self):
        """Bells rung since the watcher started."""
        event = ctypes.create_string_buffer(192)
        while self.x.XPending(self.display):
            self.x.XNextEvent(self.display, event)
            kind = int.from_bytes(event.raw[0:4], "little")
            # XkbAnyEvent: type, serial, send_event, display, time, then xkb_type.
            xkb_kind = int.from_bytes(event.raw[40:44], "little")
            if kind == self.event_base and xkb_kind == self.XKB_BELL_NOTIFY:
                self.count += 1
        return self.count

    def close(self):
        if self.display:
            self.x.XCloseDisplay(self.display)
            self.display = None


_probe_port = None


def probe_listener_port():
    """A loopback port that accepts connections, so the client's internet probe succeeds
    without leaving the machine; tests that want it to fail point the probe elsewhere."""
    global _probe_port
    if _probe_port is None:
        import socket
        import threading
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(64)
        _probe_port = listener.getsockname()[1]

        def accept_forever():
            while True:
                try:
                    connection, _ = listener.accept()
                    connection.close()
                except OSError:
                    return

        threading.Thread(target=accept_forever, daemon=True).start()
    return _probe_port


SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                      "test_server", "moo_server.py")


ProfileRow = collections.namedtuple("ProfileRow", "calls items max_ms last_extra")


class World:
    """The demo world on loopback (plain and TLS ports, its own certificate authority),
    recording every line the client sends. Its "@gated" commands wait for the file `gate`,
    which open_gate creates. A guest is logged in at once unless `guest` is false."""

    def __init__(self, *extra_args, guest=True):
        self.dir = tempfile.mkdtemp(prefix="quorinth-world-")
        self.ready = os.path.join(self.dir, "ready.json")
        self.record = os.path.join(self.dir, "record.jsonl")
        self.store = os.path.join(self.dir, "store.json")
        self.gate = os.path.join(self.dir, "gate")
        self.process = subprocess.Popen(
            [sys.executable, SERVER, "--cert-dir", self.dir, "--plain-port", "0",
             "--tls-port", "0", "--ready-file", self.ready, "--record", self.record,
             "--store", self.store, "--gate", self.gate, *(["--guest"] if guest else []), *extra_args],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        info = wait_for("the world to listen", self._ready)
        self.plain, self.tls, self.ca = info["plain"], info["tls"], info["ca"]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def _ready(self):
        if not os.path.exists(self.ready):
            return None
        with open(self.ready) as f:
            text = f.read()
        return json.loads(text) if text.strip() else None

    def sent_lines(self):
        """What the world recorded: {"connection", "tls", "line"} for every line the client
        sent, {"connection", "tls", "event"} for every connection."""
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:
            return [json.loads(line) for line in f if line.strip()]

    def stored(self):
        """The texts the world holds, {"note": lines, "verb": lines}, once one has changed."""
        if not os.path.exists(self.store):
            return None
        with open(self.store, encoding="utf-8") as f:
            return json.load(f)

    def wait_line(self, line, timeout=DEFAULT_TIMEOUT):
        wait_for(f"{line!r} at the world",
                 lambda: any(r.get("line") == line for r in self.sent_lines()), timeout)

    def open_gate(self, timeout=DEFAULT_TIMEOUT):
        """Lets the waiting "@gated" command run, and waits until it has written everything."""
        open(self.gate, "w").close()
        wait_for("the gated command to finish", lambda: not os.path.exists(self.gate), timeout)

    def connections(self):
        """How many times a client has connected so far."""
        return sum(1 for r in self.sent_lines() if r.get("event") == "connect")

    def use_in(self, app_dir, session="Default", **fields):
        """Makes the next start of the client in `app_dir` open a session on this world, and
        makes OpenSSL trust the world's authority (tests only)."""
        app_dir.write_json(f"sessions/{session}.json", {
            "session_name": "Demo", "game_name": "World", "host_name": "localhost",
            "default_port": self.plain, "tls_port": self.tls, **fields})
        app_dir.restart_marker(session)
        os.environ["SSL_CERT_FILE"] = self.ca

    def stop(self):
        os.environ.pop("SSL_CERT_FILE", None)
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
        shutil.rmtree(self.dir, ignore_errors=True)


class StandIn:
    """A program the desktop would provide (the file opener, an editor), replaced for the
    client by a small shell script put first on PATH. The script finds a folder of its own in
    $QUORINTH_STAND_IN_DIR, for files the test reads. Removed with remove()."""

    def __init__(self, name, script):
        self.dir = tempfile.mkdtemp(prefix="quorinth-stand-in-")
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + script)
        os.chmod(path, 0o755)
        self._saved_path = os.environ["PATH"]
        os.environ["PATH"] = self.dir + os.pathsep + self._saved_path
        os.environ["QUORINTH_STAND_IN_DIR"] = self.dir

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        try:
            with open(self.path(name)) as f:
                return f.read()
        except FileNotFoundError:
            return None

    def remove(self):
        os.environ["PATH"] = self._saved_path
        shutil.rmtree(self.dir, ignore_errors=True)


class AppDir:
    """A private application directory with its own copy of the executable."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="quorinth-app-")
        exe = os.environ["QUORINTH_E2E_EXE"]
        self.exe = os.path.join(self.path, "quorinth")
        try:
            os.link(exe, self.exe)
        except OSError:
            shutil.copy2(exe, self.exe)
        # The documents the build made beside the executable, as every install has them.
        docs = os.path.join(os.path.dirname(exe), "Docs")
        if os.path.isdir(docs):
            shutil.copytree(docs, os.path.join(self.path, "Docs"))
        os.makedirs(os.path.join(self.path, "sessions"), exist_ok=True)
        # The internet probe never leaves the machine in tests.
        self.write_json("settings.json",
                        {"internet_probe_targets": [["127.0.0.1", probe_listener_port()]]})

    def file(self, *parts):
        return os.path.join(self.path, *parts)

    def write_json(self, relative, value):
        with open(self.file(relative), "w", encoding="utf-8") as f:
            json.dump(value, f, indent=4)

    def write_text(self, relative, text):
        with open(self.file(relative), "w", encoding="utf-8") as f:
            f.write(text)

    def read_text(self, relative):
        with open(self.file(relative), encoding="utf-8") as f:
            return f.read()

    def restart_marker(self, session):
        """Makes the next start open `session` without the sessions menu."""
        self.write_text(f"last_session_{session}.txt", "")

    def read_json(self, relative):
        with open(self.file(relative), encoding="utf-8") as f:
            return json.load(f)

    def exists(self, relative):
        return os.path.exists(self.file(relative))

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


class SpeechCapture:
    """The real speech-dispatcher with an output module that appends every utterance to a file,
    so a test hears what the client says and in which order.

    Make it before the client starts speaking (inside the sandbox, whose private XDG folders it
    uses); the client's first speech starts the service on demand. Use it as a context manager
    or call stop(): the service outlives its clients and is stopped by its pid file.
    `seconds_per_utterance` makes the module take that long per utterance, so that speech queues
    up and interruptions can be seen.
    With `speakers` (speech-dispatcher client names, such as "quorinth" and "Orca"), each
    utterance is recorded when it begins, with who said it and the wall-clock time: heard()
    answers those; anyone else is recorded as "other". With speakers and a time per utterance,
    each is recorded again when its time is over, unless it was cut short first: heard_whole()
    answers those.
    """

    SEPARATOR = "\x1e\n"
    FIELD = "\x1f"
    WHOLE = FIELD + "whole"

    def __init__(self, seconds_per_utterance=0.0, speakers=()):
        self.runtime = os.environ["XDG_RUNTIME_DIR"]
        config = os.path.join(os.environ["XDG_CONFIG_HOME"], "speech-dispatcher")
        os.makedirs(os.path.join(config, "modules"), exist_ok=True)
        self.spoken_path = os.path.join(self.runtime, "spoken.txt")
        self.stop()  # a service left by an earlier test would keep its old module settings
        self.clear()
        self.speakers = tuple(speakers)
        modules = {"capture": None}
        if self.speakers:
            modules = {"capture": "other"}
            modules.update({f"capture_{name}": name for name in self.speakers})
        with open(os.path.join(config, "speechd.conf"), "w") as f:
            for module in modules:
                f.write(f'AddModule "{module}" "sd_generic" "{module}.conf"\n')
            f.write("DefaultModule capture\n"
                    'AudioOutputMethod "libao"\n')
            if not self.speakers:
                f.write('LanguageDefaultModule "en" "capture"\n')
            # A client's name is user:application:connection, lowercased by the service. A
            # module per language would override these when a client sets its language.
            for module, speaker in modules.items():
                if module != "capture":
                    f.write(f'BeginClient "*:{speaker}:*"\nDefaultModule {module}\nEndClient\n')
        pause = f"sleep {seconds_per_utterance}; " if seconds_per_utterance else ""
        for module, speaker in modules.items():
            # Each utterance is written whole and ended by a record separator, however many
            # lines it has; the module neither splits long texts nor cuts them at punctuation.
            if speaker is None:
                synth = (f"{pause}printf '%s\\\\036\\\\n' \\'$DATA\\' "
                         f">> {self.spoken_path}")
            else:
                # Written as the utterance begins, so its time is when it is first heard; and
                # once more, without the text (the module fills in only its first "$DATA"),
                # when its time is over, which an utterance cut short never reaches.
                synth = (f"printf '%s\\\\037%s\\\\037%s\\\\036\\\\n' {speaker} $(date +%s.%N) "
                         f"\\'$DATA\\' >> {self.spoken_path}; {pause}")
                if seconds_per_utterance:
                    synth += (f"printf '%s\\\\037%s\\\\037whole\\\\036\\\\n' {speaker} "
                              f"$(date +%s.%N) >> {self.spoken_path}")
            with open(os.path.join(config, "modules", f"{module}.conf"), "w") as f:
                f.write(f'GenericExecuteSynth "{synth}"\n'
                        'GenericLanguage "en" "en" "utf-8"\n'
                        'AddVoice "en" "MALE1" "en"\n'
                        "GenericMaxChunkLength 1000000\n"
                        'GenericDelimiters "\x1e"\n')

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def _records(self):
        try:
            with open(self.spoken_path, encoding="utf-8", errors="replace") as f:
                text = f.read()
        except FileNotFoundError:
            return []
        return text.split(self.SEPARATOR)[:-1]

    def utterances(self):
        """Everything said so far, one entry per utterance, in order."""
        if not self.speakers:
            return self._records()
        return [text for _, _, text in self.heard()]

    def heard(self):
        """With speakers: (speaker, wall-clock time it began, text) of every utterance."""
        return self._heard(whole=False)

    def heard_whole(self):
        """With speakers and a time per utterance: (speaker, wall-clock time it ended, text) of
        every utterance that was said to its end."""
        return self._heard(whole=True)

    def _heard(self, whole):
        out = []
        # A speaker's utterances follow one another, so an end belongs to its last beginning.
        began = {}
        for record in self._records():
            speaker, at, text = record.split(self.FIELD, 2)
            if record.endswith(self.WHOLE):
                if whole and speaker in began:
                    out.append((speaker, float(at), began.pop(speaker)))
                continue
            began[speaker] = text
            if not whole:
                out.append((speaker, float(at), text))
        return out

    def wait_for_utterances(self, count, timeout=DEFAULT_TIMEOUT):
        """At least `count` utterances; answers them all."""
        return wait_for(f"{count} utterances (heard {len(self.utterances())})",
                        lambda: len(self.utterances()) >= count and self.utterances(), timeout)

    def wait_for_utterance(self, text, timeout=DEFAULT_TIMEOUT):
        """Until `text` has been said; answers everything said up to then."""
        return wait_for(f"the utterance {text!r}",
                        lambda: text in self.utterances() and self.utterances(), timeout)

    def clear(self):
        open(self.spoken_path, "w").close()

    def service_pid(self):
        path = os.path.join(self.runtime, "speech-dispatcher", "pid", "speech-dispatcher.pid")
        try:
            with open(path) as f:
                return int(f.read().strip() or 0) or None
        except (FileNotFoundError, ValueError):
            return None

    def stop(self, timeout=DEFAULT_TIMEOUT):
        """Stops the service this sandbox started, by its pid file, and waits until it is gone.

        A service the client spawned is nobody's child here once it daemonised, so where the
        machine's first process does not reap orphans it stays a zombie: that counts as gone.
        One that ignores TERM for the whole wait is killed. A pid file whose process is not a
        speech-dispatcher (a service that wrote another process namespace's number) names
        nothing to stop."""
        pid = self.service_pid()
        if pid is None or not is_speech_service(pid):
            return
        for sig, wait in ((signal.SIGTERM, timeout), (signal.SIGKILL, 5)):
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                return
            deadline = time.monotonic() + wait
            while time.monotonic() < deadline:
                if process_gone(pid):
                    return
                time.sleep(0.05)
        raise E2EFailure(f"speech-dispatcher {pid} did not stop")


def is_speech_service(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip() == "speech-dispatch"
    except (FileNotFoundError, ProcessLookupError):
        return False


def process_gone(pid):
    """True once `pid` no longer runs: absent, or a zombie nobody reaps."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            # The state follows the command name, which may itself hold ") ".
            return f.read().rpartition(")")[2].split()[0] in ("Z", "X")
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return True


def _children(node):
    try:
        count = node.get_child_count()
    except Exception:
        return []
    out = []
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            child = None
        if child is not None:
            out.append(child)
    return out


def walk(node):
    """Every accessible below `node`, depth first."""
    stack = [node]
    while stack:
        current = stack.pop()
        yield current
        stack.extend(reversed(_children(current)))


class Client:
    """The running client: its process and its accessible tree."""

    def __init__(self, app_dir, exe=None, args=()):
        self.app_dir = app_dir
        self.stdout_path = app_dir.file("stdout.txt")
        self.stderr_path = app_dir.file("stderr.txt")
        self._out = open(self.stdout_path, "wb")
        self._err = open(self.stderr_path, "wb")
        self.process = subprocess.Popen([exe or app_dir.exe, *args], cwd=app_dir.path,
                                        stdout=self._out, stderr=self._err)
        self.app = wait_for("the client on the accessibility bus", self._find_app)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def _ours(self, pid):
        """The process we started, or one started under it (a launcher script's client)."""
        while pid > 1:
            if pid == self.process.pid:
                return True
            try:
                with open(f"/proc/{pid}/stat") as f:
                    pid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                return False
        return False

    def _find_app(self):
        desktop = Atspi.get_desktop(0)
        for app in _children(desktop):
            try:
                if self._ours(app.get_process_id()):
                    return app
            except Exception:
                continue
        if self.process.poll() is not None:
            raise E2EFailure(f"client exited early with {self.process.returncode}: "
                             f"{self.stderr()}")
        return None

    def stdout(self):
        self._out.flush()
        with open(self.stdout_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stderr(self):
        self._err.flush()
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    # --- the tree -------------------------------------------------------------------------
    def frames(self):
        return [c for c in _children(self.app) if c.get_role() == Atspi.Role.FRAME]

    def frame(self, title=None, timeout=DEFAULT_TIMEOUT):
        def find():
            for f in self.frames():
                if title is None or f.get_name() == title:
                    return f
            return None
        return wait_for(f"a frame titled {title!r}", find, timeout)

    def by_id(self, accessible_id, timeout=DEFAULT_TIMEOUT, showing=False):
        """The node with that test handle; with `showing`, only one on screen (a window that
        is closing may linger in the tree for a moment)."""
        def find():
            for node in walk(self.app):
                try:
                    if node.get_accessible_id() == accessible_id and (
                            not showing or
                            node.get_state_set().contains(Atspi.StateType.SHOWING)):
                        return node
                except Exception:
                    continue
            return None
        return wait_for(f"the accessible {accessible_id!r}", find, timeout)

    def named(self, root=None):
        """(role name, accessible name) of every node below root that carries a name."""
        out = []
        for node in walk(root or self.app):
            try:
                name = node.get_name()
                if name:
                    out.append((node.get_role_name(), name))
            except Exception:
                continue
        return out

    def find(self, role=None, name=None, root=None, timeout=DEFAULT_TIMEOUT, showing=True):
        """The first node below root (the whole client by default) with that role and name."""
        def match():
            for node in walk(root or self.app):
                try:
                    if role is not None and node.get_role() != role:
                        continue
                    if name is not None and node.get_name() != name:
                        continue
                    if showing and not node.get_state_set().contains(Atspi.StateType.SHOWING):
                        continue
                    return node
                except Exception:
                    continue
            return None
        return wait_for(f"a {role} named {name!r}", match, timeout)

    @staticmethod
    def controls(root):
        """(role name, accessible name) of every control below root that a player can use."""
        return {(node.get_role_name(), node.get_name()) for node in walk(root)
                if node.get_role() in CONTROL_ROLES}

    def wait_gone(self, accessible_id, timeout=DEFAULT_TIMEOUT):
        def gone():
            for node in walk(self.app):
                try:
                    if node.get_accessible_id() == accessible_id:
                        return False
                except Exception:
                    continue
            return True
        wait_for(f"{accessible_id!r} to close", gone, timeout)

    @staticmethod
    def is_focused(node):
        return node.get_state_set().contains(Atspi.StateType.FOCUSED)

    @staticmethod
    def caret(node):
        return Atspi.Text.get_caret_offset(node)

    @staticmethod
    def length(node):
        return Atspi.Text.get_character_count(node)

    def menu_items(self):
        """Every item of the frame's menu bar, depth first: (path of menu names, name, whether it
        is a check item, whether it is checked, the shortcut the toolkit shows or "", the item's
        description)."""
        bar = self.find(Atspi.Role.MENU_BAR, showing=False)
        out = []

        def visit(node, path):
            for child in _children(node):
                role = child.get_role()
                name = child.get_name()
                if role == Atspi.Role.MENU:
                    visit(child, path + (name,))
                elif role in (Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM):
                    states = child.get_state_set()
                    try:
                        binding = Atspi.Action.get_key_binding(child, 0).split(";")[-1]
                    except Exception:
                        binding = ""
                    out.append((path, name, role == Atspi.Role.CHECK_MENU_ITEM,
                                states.contains(Atspi.StateType.CHECKED), binding,
                                child.get_description() or ""))
        visit(bar, ())
        return out

    def activate(self):
        """Brings the client's window to the front through the window manager, as Alt+Tab or a
        click on its task bar entry would."""
        for window in wait_for("the client's window under the window manager", self.window_ids):
            subprocess.run(["wmctrl", "-i", "-a", window], check=False)

    def settle_focus(self, node):
        """Focuses a pane and waits until it has the focus and the moment after it, during which
        the client ignores plain arrows on purpose, has passed."""
        self.focus(node)
        self.wait_focused(node)
        pump(0.4)

    def wait_focused(self, node, timeout=DEFAULT_TIMEOUT):
        return wait_for(f"focus on {node.get_name()!r}", lambda: node.get_state_set().contains(
            Atspi.StateType.FOCUSED), timeout)

    @staticmethod
    def rows(list_node):
        """The texts of a list's rows, in order."""
        return [child.get_name() for child in _children(list_node)
                if child.get_role() in (Atspi.Role.TABLE_CELL, Atspi.Role.LIST_ITEM)]

    @staticmethod
    def selected_rows(list_node):
        return [child.get_name() for child in _children(list_node)
                if child.get_role() in (Atspi.Role.TABLE_CELL, Atspi.Role.LIST_ITEM)
                and child.get_state_set().contains(Atspi.StateType.SELECTED)]

    @staticmethod
    def text(node):
        return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))

    @staticmethod
    def first_shown_offset(node):
        """The offset of the character at the pane's top left corner: where a sighted reader's
        view begins."""
        box = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
        return Atspi.Text.get_offset_at_point(node, box.x + 4, box.y + 4, Atspi.CoordType.SCREEN)

    @staticmethod
    def shows(node, text):
        """Whether the last occurrence of `text` lies inside the pane's view."""
        at = Client.text(node).rfind(text)
        box = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
        last = Atspi.Text.get_offset_at_point(node, box.x + 4, box.y + box.height - 8,
                                              Atspi.CoordType.SCREEN)
        return at >= 0 and Client.first_shown_offset(node) <= at <= last

    @staticmethod
    def text_tail(node, count=2000):
        n = Atspi.Text.get_character_count(node)
        return Atspi.Text.get_text(node, max(0, n - count), n)

    def status_fields(self):
        """Texts of the status bar's fields, as a screen reader would read them."""
        frame = self.frame()
        for node in walk(frame):
            if node.get_role() == Atspi.Role.STATUS_BAR:
                return [n.get_name() for n in walk(node) if n.get_role() == Atspi.Role.LABEL
                        and n.get_name()] or [node.get_name()]
        return []

    # --- input ----------------------------------------------------------------------------
    def type_text(self, node, text):
        Atspi.Component.grab_focus(node)
        Atspi.generate_keyboard_event(0, text, Atspi.KeySynthType.STRING)

    def press(self, keysym_name):
        code = Gdk_keyval_from_name(keysym_name)
        Atspi.generate_keyboard_event(code, None, Atspi.KeySynthType.PRESSRELEASE | Atspi.KeySynthType.SYM)

    @staticmethod
    def selected_text(node):
        """The text selected in a text field, or "" when nothing is."""
        if Atspi.Text.get_n_selections(node) == 0:
            return ""
        span = Atspi.Text.get_selection(node, 0)
        return Atspi.Text.get_text(node, span.start_offset, span.end_offset)

    @staticmethod
    def focus(node):
        Atspi.Component.grab_focus(node)

    @staticmethod
    def click(node):
        """What activating a button does, without the pointer."""
        Atspi.Action.do_action(node, 0)

    def select_row(self, list_node, name):
        row = wait_for(f"the row {name!r}", lambda: next(
            (c for c in _children(list_node) if c.get_name() == name), None))
        Atspi.Selection.select_child(list_node, row.get_index_in_parent())

    def type(self, text):
        """Types into whatever has the keyboard focus, as a player would."""
        Atspi.generate_keyboard_event(0, text, Atspi.KeySynthType.STRING)
        pump(0.05)

    def keys(self, *names):
        """Presses and releases each key in turn, as xdotool names them ("Return", "ctrl+a"):
        AT-SPI's synthesis cannot hold a modifier across keys."""
        for name in names:
            subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)
            pump(0.05)

    def window_ids(self):
        """X windows of the client that the window manager manages."""
        listing = subprocess.run(["wmctrl", "-l", "-p"], capture_output=True, text=True).stdout
        return [line.split()[0] for line in listing.splitlines()
                if len(line.split()) > 2 and line.split()[2].isdigit() and
                self._ours(int(line.split()[2]))]

    @staticmethod
    def colours(node):
        """How many pixels of each (r, g, b) colour the node shows on screen."""
        box = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
        return screen_colours(box.x, box.y, box.width, box.height)

    # --- the client's threads and what they have read ----------------------------------------
    @contextlib.contextmanager
    def interface_thread_held(self):
        """Holds the client's interface thread still, as a long handler would, while its other
        threads (the receiving thread among them) run on. Nothing in the block may ask the
        client anything through the accessibility tree: the interface thread answers those."""
        libc = ctypes.CDLL(None, use_errno=True)
        libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
        seize, interrupt, detach, all_threads = 0x4206, 0x4207, 17, 0x40000000
        tid = self.process.pid  # the main thread's id is the process id
        if libc.ptrace(seize, tid, None, None) != 0:
            raise E2EFailure(f"cannot hold the interface thread: errno {ctypes.get_errno()}")
        try:
            if libc.ptrace(interrupt, tid, None, None) != 0:
                raise E2EFailure(f"cannot stop the interface thread: errno {ctypes.get_errno()}")
            os.waitpid(tid, all_threads)
            yield
        finally:
            libc.ptrace(detach, tid, None, None)

    def thread_states(self):
        """(thread name, state letter from /proc) of each of the client's threads."""
        out = []
        task = f"/proc/{self.process.pid}/task"
        for tid in os.listdir(task):
            try:
                with open(f"{task}/{tid}/comm") as f:
                    name = f.read().strip()
                with open(f"{task}/{tid}/stat") as f:
                    state = f.read().rsplit(")", 1)[1].split()[0]
            except (FileNotFoundError, ProcessLookupError, IndexError):
                continue
            out.append((name, state))
        return out

    def unread_bytes(self):
        """Bytes waiting in the client's TCP sockets that it has not read yet."""
        listing = subprocess.run(["ss", "-tnpH"], capture_output=True, text=True).stdout
        return sum(int(line.split()[1]) for line in listing.splitlines()
                   if f"pid={self.process.pid}," in line)

    def wait_all_read(self, timeout=DEFAULT_TIMEOUT):
        """Until the receiving thread has read everything that arrived and waits for more."""
        seen = []

        def settled():
            receiving = [state for name, state in self.thread_states() if name == "NetReceive"]
            seen.append(self.unread_bytes() == 0 and bool(receiving) and
                        all(state == "S" for state in receiving))
            # Twice in a row, so a thread that has only just woken up is not taken for idle.
            return seen[-2:] == [True, True]
        wait_for("the receiving thread to read everything", settled, timeout)

    def profile(self):
        """The profiler's last table in a development build (written every few seconds and at
        exit): name -> ProfileRow(calls, items, max_ms, last_extra)."""
        if not self.app_dir.exists("profiling.txt"):
            raise E2EFailure("no profiling.txt: figures need a development build")
        table = {}
        for line in self.app_dir.read_text("profiling.txt").splitlines():
            parts = [part.strip() for part in line.split("|")]
            if len(parts) == 7 and parts[1].isdigit():
                table[parts[0]] = ProfileRow(int(parts[1]), int(parts[2]), float(parts[5]),
                                             parts[6])
        return table

    def request_close(self):
        """What the close button or Alt+F4 does: the window manager asks the frame to close."""
        ids = wait_for("the client's window under the window manager", self.window_ids)
        for window in ids:
            subprocess.run(["wmctrl", "-i", "-c", window], check=False)

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                return self.process.returncode
            pump(0.05)
        raise E2EFailure(f"the client did not exit; stderr: {self.stderr()[-1500:]}")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._out.close()
        self._err.close()


def start_on(world, app_dir, **settings):
    """Starts the client on a session of `world` with the given settings; answers the client,
    its input pane and its output pane once the connection is up."""
    values = app_dir.read_json("settings.json")
    values.update(settings)
    app_dir.write_json("settings.json", values)
    world.use_in(app_dir)
    client = Client(app_dir)
    entry, output = client.by_id("input"), client.by_id("output")
    client.find(Atspi.Role.LABEL, "Connection: Connected")
    return client, entry, output


def submit(client, entry, output, line):
    """Types a line into the input pane and presses Enter; answers once its echo is shown."""
    shown = len(client.text(output))
    client.type_text(entry, line)
    wait_for(f"{line!r} typed", lambda: client.text(entry) == line)
    client.keys("Return")
    wait_for(f"the echo of {line!r}", lambda: line + "\n" in client.text(output)[shown:])


def wait_shown(client, output, text):
    """Until the output pane shows `text`; answers the pane's whole text."""
    return wait_for(f"{text!r} in the output pane",
                    lambda: text in client.text(output) and client.text(output))


def window_waits(client, output, done_text, timeout=600.0, interval=0.05):
    """Asks the window for the end of the output pane every `interval` until its last line is
    `done_text`, the way a screen reader keeps asking; answers (the longest wait for an answer,
    the seconds until `done_text` was shown). Every accessibility call is answered on the
    interface thread, so the longest wait is the longest the window did not answer; a call that
    times out counts on until one is answered."""
    started = time.monotonic()
    longest, asked = 0.0, None
    while True:
        if asked is None:
            asked = time.monotonic()
        try:
            tail = client.text_tail(output, 400)
        except GLib.Error:
            tail = None
        if tail is not None:
            longest = max(longest, time.monotonic() - asked)
            asked = None
            if tail.rstrip("\n").endswith(done_text):
                return longest, time.monotonic() - started
        if time.monotonic() - started > timeout:
            raise E2EFailure(f"{done_text!r} not shown within {timeout:.0f} s "
                             f"(longest wait so far {longest:.1f} s)")
        pump(interval)


def deliver_held(client, world):
    """Lets a world's gated output arrive while the client's interface thread is held, so that
    every read is queued before the first is handled."""
    with client.interface_thread_held():
        world.open_gate()
        client.wait_all_read()


def close_connected(client):
    """Closes the client while connected: the window manager's close, then Yes."""
    client.request_close()
    client.click(client.find(Atspi.Role.PUSH_BUTTON, "Yes"))
    if client.wait_exit() != 0:
        raise E2EFailure(f"the client exited with {client.process.returncode}")


def screen_colours(x, y, width, height):
    """Counts the colours of a rectangle of the screen, as (r, g, b) -> pixels."""
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk
    Gdk.init([])
    shot = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, width, height)
    if shot is None:
        raise E2EFailure(f"could not read the screen at {x},{y} {width}x{height}")
    data, stride, step = shot.get_pixels(), shot.get_rowstride(), shot.get_n_channels()
    counts = {}
    for row in range(shot.get_height()):
        line = data[row * stride:row * stride + shot.get_width() * step]
        for at in range(0, len(line), step):
            colour = (line[at], line[at + 1], line[at + 2])
            counts[colour] = counts.get(colour, 0) + 1
    return counts


def Gdk_keyval_from_name(name):
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk
    return Gdk.keyval_from_name(name)


def run(tests):
    """Runs the given test functions in one sandboxed display; prints a closing count line.
    QUORINTH_E2E_ONLY, when set, keeps only the tests whose names contain it."""
    only = os.environ.get("QUORINTH_E2E_ONLY")
    if only:
        tests = [test for test in tests if only in test.__name__]
    display = Display(os.environ["QUORINTH_E2E_RUNTIME"])
    keyring = None
    passed = failed = 0
    try:
        keyring = Keyring(os.environ["QUORINTH_E2E_RUNTIME"])
        Atspi.init()
        for test in tests:
            app_dir = AppDir()
            try:
                test(app_dir)
                passed += 1
                print(f"PASS {test.__name__}")
            except Exception:
                failed += 1
                print(f"FAIL {test.__name__}")
                traceback.print_exc()
            finally:
                app_dir.remove()
    finally:
        if keyring:
            keyring.stop()
        display.stop()
    print(f"{passed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
