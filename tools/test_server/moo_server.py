#!/usr/bin/env python3
"""A small MOO-like server: the demo world for trying the client, and a scriptable peer for tests.

Usage:
  python3 tools/test_server/moo_server.py --cert-dir DIR [--plain-port 7777] [--tls-port 7778]
      [--ready-file FILE] [--record FILE] [--guest] [--flood N] [--lag-probe] [--no-telnet]
      [--notify-close] [--probe-port P] [--silent] [--gate FILE] [--family] [--no-mcp]
      [--note JSON] [--verb JSON] [--store FILE]

It listens on 127.0.0.1 only, on a plain port and a TLS port (0 picks free ones). On first start
it makes its own certificate authority and a certificate for localhost / 127.0.0.1 in DIR with
the openssl command; a client trusts it through OpenSSL's SSL_CERT_FILE=DIR/ca.pem. Once both
ports listen it prints "READY plain=P tls=T ca=PATH" (and writes the same as JSON to
--ready-file).

Like real game servers it offers telnet options before its banner (--no-telnet: not) and hangs
up TLS without a close_notify (--notify-close: with one). --guest logs every connection in at
once; otherwise "connect <name>" does. --flood N sends N numbered lines after log-in,
--lag-probe a network lag probe; --probe-port P a port that only accepts and closes, for the
client's internet probe; --record appends every line a client sends, and each
connection, as JSON lines. --silent sends nothing unasked: no telnet offer, no banner.
"@gated <command>" runs the script command only once the file named by --gate exists, and
deletes the file when it is done, so a test can hold output back until the client is ready.

--family behaves as the common family of real MOO servers with their standard core does: an
MCP greeting ("#$#mcp version: 2.1 to: 2.1") at connection and log-in; "connect <name>" without
a password asks "Password: " with no line end and IAC WILL ECHO, and IAC WONT ECHO after the
answer; "connect <name> <password>" logs in at once, with "*** Redirecting old connection to
this port ***" when the name is already connected (the old connection is told "*** Redirecting
connection to new port ***" and closed); "create <name> <password>" answers "*** Created ***";
quit and @quit hang up without a word; edit blocks and uploads follow the line reader of those
servers (a line "." ends it; "@abort" aborts; "?" asks for help; "@edit" ends it; any other line
with a leading period loses it; the sender stuffs lines beginning with "." and the line
"@abort"). Like the core of those servers it takes every line from the client that begins with
"#$#" for an out-of-band message, never for text, and strips a leading "#$\"" from any other.
On top of that it speaks MCP 2.1 as their standard database does: after the client's answer to
the greeting it offers mcp-negotiate, dns-org-mud-moo-simpleedit, dns-com-vmoo-client,
dns-com-awns-status and dns-com-awns-ping, and once the client has offered simple edit, "@edit"
sends the text through it instead of an edit block; in-band lines that begin like an MCP line go
quoted. --no-mcp: a database without MCP (no greeting, out-of-band lines dropped).
--note JSON and --verb JSON give the first texts of the note and of the verb #7:look_at as lists
of lines; --store FILE keeps both there, as JSON, after every change.

In the world: look, go <exit> (or n/s/e/w), say / ', emote / :, who, page <name> <text>, read,
drink, help, quit. Commands beginning with "@" script the server for tests; "@help" lists them.
"""

import argparse
import itertools
import json
import os
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time

HOST = "127.0.0.1"  # never anything else: tests and demos stay on loopback

IAC, WILL, WONT, DO, SB, SE = 255, 251, 252, 253, 250, 240
MSSP, TTYPE, GMCP, ECHO = 70, 24, 201, 1
MCP_GREETING = "#$#mcp version: 2.1 to: 2.1"
SIMPLE_EDIT = "dns-org-mud-moo-simpleedit"
SERVER_PACKAGES = ("mcp-negotiate", SIMPLE_EDIT, "dns-com-vmoo-client", "dns-com-awns-status",
                   "dns-com-awns-ping")
VERB = "#7:look_at"
NOTE_REFERENCE = "#45.text"
TAGS = itertools.count(1001)


def mcp_value(value):
    """A value as an MCP line carries it: bare when it may be, else quoted."""
    simple = "-~`!@#$%^&()=+{}[]|';?/><.,_"
    if value and all(c.isascii() and (c.isalnum() or c in simple) for c in value):
        return value
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'


def mcp_values(text):
    """The keyword: value pairs of an MCP message line, keywords lowered; None when mangled."""
    values, i = {}, 0
    while i < len(text):
        if text[i] == " ":
            i += 1
            continue
        colon = text.find(":", i)
        if colon < 0 or " " in text[i:colon]:
            return None
        key, i = text[i:colon].lower(), colon + 1
        if not text.startswith(" ", i):
            return None
        while text.startswith(" ", i):
            i += 1
        if text.startswith('"', i):
            value, i = [], i + 1
            while i < len(text) and text[i] != '"':
                if text[i] == "\\":
                    i += 1
                value.append(text[i:i + 1])
                i += 1
            if i >= len(text):
                return None
            values[key], i = "".join(value), i + 1
        else:
            end = text.find(" ", i)
            end = len(text) if end < 0 else end
            values[key], i = text[i:end], end
    return values

RESET = "\x1b[0m"
BOLD_CYAN = "\x1b[1;36m"
GREEN = "\x1b[32m"
YELLOW = "\x1b[33m"
MAGENTA = "\x1b[35m"

ROOMS = {
    "hall": {
        "name": "The Lantern Hall",
        "text": "Paper lanterns sway above a floor of warm cedar. A notice board hangs by the door.",
        "exits": {"north": "library", "east": "garden"},
    },
    "library": {
        "name": "The Quiet Library",
        "text": "Shelves climb into the dark. A dusty tome lies open on a reading stand.",
        "exits": {"south": "hall"},
    },
    "garden": {
        "name": "The Fountain Garden",
        "text": "Water murmurs in a stone fountain ringed with night-scented flowers.",
        "exits": {"west": "hall"},
    },
}
SHORT_EXITS = {"n": "north", "s": "south", "e": "east", "w": "west"}

HELP = [
    "Commands: look, go <exit> (or n, s, e, w), say <text> (or '<text>), emote <text>",
    "(or :<text>), who, page <name> <text>, read, drink, help, quit.",
]
SCRIPT_HELP = [
    "@flood N [colour]: N numbered lines in one write; with colour, each in ANSI colours.",
    "@reads N: N numbered lines, each in a write of its own.",
    "@gated <command>: the command once the --gate file exists; the file is deleted after.",
    "@tab: the letter a, a tab and the letter b.",
    "@blank: an empty line and a line of three spaces between two lines.",
    "@long N: one line of N characters.",
    "@probe: a network lag probe.",
    "@iac: telnet negotiation and a GMCP message inside the text.",
    "@colors: a line in each ANSI colour.",
    "@split: one line written in three pieces, cut inside a character.",
    "@gag: lines with the GAGVOICE and GAGALL markers.",
    "@inline-gags: lines holding the markers elsewhere than at the end.",
    "@buffer <name> <text>: a line for a named buffer.",
    "@edit <name>: an edit block; the upload sets the note read with @note.",
    "@edit #7:look_at: the same for the verb's code (--family).",
    "@note: the text last uploaded.",
    "@status [text]: the server's status line, over MCP (--family).",
    "@ping: an MCP ping; its answer is told (--family).",
    "@sound <path>: a sound request.",
    "@update <url>, @auto-update <url>: an update notice naming that archive.",
    "@disconnect: the disconnect banner with more lines after it, then hang up.",
    "@redirect: the redirect banner.",
    "@lines a|b|c: the lines a, b and c in one write.",
    "@drop: hang up without a word.",
    "@hostile <shape> [N]: what a broken or hostile server sends, then \"Hostile shape done.\":",
    "  marks N (one letter under N combining marks), digits N / letters N (N lines of 1 MiB",
    "  without a break opportunity), ansi N (N lines of 1 MiB, a colour for every letter),",
    "  buffer N (N buffer lines of 9 MB), controls (lines with NUL, controls and overrides);",
    "  a third number sets the length of a line of digits, letters or colours.",
]

MIB = 1 << 20


def hostile_shape(shape, count, size=MIB):
    """The bytes of one hostile shape, in pieces of at most a MiB, or None for no such shape;
    `size` is the length of a line of digits, letters or colours."""
    if shape == "marks":
        return [("a" + "\u0301" * count + "\r\n").encode()]
    if shape in ("digits", "letters"):
        alphabet = "0123456789" if shape == "digits" else "abcdefghijklmnopqrstuvwxyz"
        line = (alphabet * (size // len(alphabet) + 1))[:size].encode() + b"\r\n"
        return [line] * count
    if shape == "ansi":
        run = "".join(f"\x1b[{30 + i % 8};{40 + (i * 3) % 8}m{chr(97 + i % 26)}"
                      for i in range(64))
        line = (run * (size // len(run) + 1))[:size].encode()
        return [line + b"\x1b[0m\r\n"] * count
    if shape == "buffer":
        body = ("#$#Buffers | hostile | " + "z" * MIB).encode()
        return [piece for _ in range(count)
                for piece in [body] + [b"z" * MIB] * 8 + [b"\r\n"]]
    if shape == "controls":
        return ["Before the controls.\r\n".encode(),
                "The dra\0gon\x07 roars\x1b[2J.\x7f\r\n".encode(),
                "Read \u202eesrever ni\u2066 this\u2069.\x85\r\n".encode(),
                "After the controls.\r\n".encode()]
    return None



def make_certificates(folder):
    """Certificate authority and localhost certificate, made once with the openssl command."""
    os.makedirs(folder, exist_ok=True)
    paths = {name: os.path.join(folder, name) for name in
             ("ca.pem", "ca.key", "server.pem", "server.key", "server.csr", "server.ext")}
    if all(os.path.exists(paths[name]) for name in ("ca.pem", "server.pem", "server.key")):
        return paths
    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run = lambda args: subprocess.run(["openssl", *args], check=True, capture_output=True)
    run(["req", "-x509", *key, "-keyout", paths["ca.key"], "-out", paths["ca.pem"], "-days",
         "825", "-subj", "/CN=Demo World Test Authority",
         "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
    with open(paths["server.ext"], "w") as ext:
        ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                  "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    run(["req", *key, "-keyout", paths["server.key"], "-out", paths["server.csr"],
         "-subj", "/CN=localhost"])
    run(["x509", "-req", "-in", paths["server.csr"], "-CA", paths["ca.pem"], "-CAkey",
         paths["ca.key"], "-CAcreateserial", "-out", paths["server.pem"], "-days", "825",
         "-extfile", paths["server.ext"]])
    return paths


class World:
    def __init__(self, options):
        self.options = options
        self.lock = threading.Lock()
        self.players = {}  # Session -> room key
        self.numbers = itertools.count(1)
        self.note = json.loads(options.note) if options.note else []
        self.verb = json.loads(options.verb) if options.verb else ['player:tell("Hello.");']
        self.record_lock = threading.Lock()

    def store(self, what, lines):
        with self.lock:
            setattr(self, what, lines)
            if self.options.store:
                with open(self.options.store + ".tmp", "w", encoding="utf-8") as out:
                    json.dump({"note": self.note, "verb": self.verb}, out)
                os.replace(self.options.store + ".tmp", self.options.store)

    def record(self, session, line=None, event=None):
        if not self.options.record:
            return
        entry = {"connection": session.number, "tls": session.tls}
        entry.update({"event": event} if event else {"line": line})
        with self.record_lock, open(self.options.record, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry) + "\n")

    def others_in(self, session):
        with self.lock:
            room = self.players.get(session)
            return [s for s, r in self.players.items() if r == room and s is not session]

    def everyone(self):
        with self.lock:
            return list(self.players)


class Session:
    def __init__(self, world, sock, tls):
        self.world = world
        self.sock = sock
        self.tls = tls
        self.number = next(world.numbers)
        self.name = None
        self.send_lock = threading.Lock()
        self.open = True
        self.pending_answer = False
        self.upload = None  # lines of an edit upload under way
        self.upload_to = "note"  # what the upload under way sets
        self.password_for = None  # the name whose password the next line answers
        self.mcp = None  # the MCP session: {"key", "packages", "open", "client"}
        self.pings = itertools.count(1)

    # Output -----------------------------------------------------------------------------
    def send_raw(self, data):
        with self.send_lock:
            if self.open:
                try:
                    self.sock.sendall(data)
                except OSError:
                    self.open = False

    def send(self, *lines):
        """All lines in one write, so they reach the client as one read."""
        self.send_raw("".join(line + "\r\n" for line in lines).encode("utf-8"))

    def send_text(self, *lines):
        """In-band lines; under MCP those that would read as an MCP line go quoted."""
        if self.mcp is not None:
            lines = ['#$"' + line if line.startswith(("#$#", '#$"')) else line for line in lines]
        self.send(*lines)

    def greet(self):
        """The MCP greeting; a client's answer to it starts a new session."""
        if self.world.options.family and not self.world.options.no_mcp:
            self.send(MCP_GREETING)

    def hang_up(self):
        with self.send_lock:
            if not self.open:
                return
            self.open = False
            try:
                if self.tls and self.world.options.notify_close:
                    self.sock.settimeout(2)
                    self.sock = self.sock.unwrap()
                # Closing an SSL socket without unwrap() sends no close_notify.
                self.sock.close()
            except OSError:
                pass

    # Input ------------------------------------------------------------------------------
    def lines(self):
        pending = b""
        while self.open:
            try:
                data = self.sock.recv(4096)
            except (OSError, ssl.SSLError):
                return
            if not data:
                return
            pending += data
            while b"\n" in pending:
                raw, pending = pending.split(b"\n", 1)
                yield raw.rstrip(b"\r").decode("utf-8", errors="replace")

    def run(self):
        self.world.record(self, event="connect")
        try:
            if not self.world.options.no_telnet and not self.world.options.silent:
                self.send_raw(bytes([IAC, WILL, MSSP, IAC, DO, TTYPE]))
            if not self.world.options.silent:
                self.greet()
                self.send("Welcome to the Demo World, a small place to try the client.",
                          "", "Type 'connect <name>' to enter, or 'quit' to leave.")
            if self.world.options.guest:
                self.log_in(f"Guest{self.number}")
            for line in self.lines():
                self.world.record(self, line)
                if self.world.options.family:
                    line = self.family_in_band(line)
                    if line is None:
                        continue
                if self.password_for is not None:
                    self.take_password(line)
                elif self.upload is not None:
                    self.take_upload(line)
                else:
                    self.handle(line)
                if not self.open:
                    break
        finally:
            self.leave()
            self.hang_up()

    def log_in(self, name, banner="*** Connected ***"):
        self.name = name
        with self.world.lock:
            self.world.players[self] = "hall"
        self.greet()
        self.send(banner, "#$#EnableBuffers")
        self.look()
        self.tell_room(f"{self.name} arrives.")
        if self.world.options.lag_probe:
            self.send(f"#$#perform_network_{int(time.time())}")
        if self.world.options.flood:
            self.flood(self.world.options.flood)

    def family_log_in(self, verb, words):
        if not words:
            self.send("Type 'connect <name> <password>' to enter.")
        elif verb == "create":
            self.log_in(words[0][:20], "*** Created ***")
        elif len(words) == 1:
            self.password_for = words[0][:20]
            self.send_raw(b"Password: " + bytes([IAC, WILL, ECHO]))
        else:
            self.take_over(words[0][:20])

    def take_password(self, line):
        name, self.password_for = self.password_for, None
        self.send_raw(bytes([IAC, WONT, ECHO]) + b"\r\n")
        self.take_over(name)

    def take_over(self, name):
        """Logs in; a character still connected elsewhere is moved to this connection."""
        old = next((s for s in self.world.everyone() if s.name == name and s is not self), None)
        if old is None:
            self.log_in(name)
            return
        with self.world.lock:
            self.world.players.pop(old, None)
        old.send("*** Redirecting connection to new port ***")
        old.hang_up()
        self.log_in(name, "*** Redirecting old connection to this port ***")

    def leave(self):
        with self.world.lock:
            present = self.world.players.pop(self, None) is not None
        if present and self.name:
            for other in self.world.everyone():
                other.send(f"{self.name} has left.")

    # Commands ---------------------------------------------------------------------------
    def handle(self, line):
        text = line.strip()
        if not text:
            return
        word, _, rest = text.partition(" ")
        lower = word.lower()
        if lower in ("quit", "@quit") and self.world.options.family:
            self.hang_up()
        elif lower in ("quit", "@quit"):
            self.send("*** Disconnected ***")
            self.hang_up()
        elif self.name is None and self.world.options.family and lower in ("connect", "co",
                                                                           "create"):
            self.family_log_in(lower, rest.split())
        elif lower.startswith("@"):
            self.script(lower, rest)
        elif self.name is None:
            if lower in ("connect", "co") and rest.split():
                self.log_in(rest.split()[0][:20])
            else:
                self.send("Type 'connect <name>' to enter.")
        else:
            self.play(lower, rest, text)

    def play(self, word, rest, text):
        if text.startswith("'") or text.startswith('"'):
            word, rest = "say", text[1:]
        elif text.startswith(":"):
            word, rest = "emote", text[1:]
        word = SHORT_EXITS.get(word, word)
        room = self.room()
        if word in ("look", "l"):
            self.look()
        elif word in ("go", "north", "south", "east", "west"):
            self.go(rest.strip().lower() if word == "go" else word)
        elif word == "say" and rest.strip():
            self.send(f'{GREEN}You say, "{rest.strip()}"{RESET}')
            self.tell_room(f'{GREEN}{self.name} says, "{rest.strip()}"{RESET}')
        elif word == "emote" and rest.strip():
            self.send(f"{self.name} {rest.strip()}")
            self.tell_room(f"{self.name} {rest.strip()}")
        elif word == "who":
            names = sorted(s.name for s in self.world.everyone())
            self.send(f"{len(names)} connected: " + ", ".join(names))
        elif word == "page" and len(rest.split(None, 1)) == 2:
            target, message = rest.split(None, 1)
            for other in self.world.everyone():
                if other.name and other.name.lower() == target.lower():
                    other.send(f"#$#Buffers | Pages | {self.name} pages, \"{message}\"")
                    other.send(f"{MAGENTA}{self.name} pages, \"{message}\"{RESET}")
                    self.send(f"Your message has been sent to {other.name}.")
                    return
            self.send(f"There is nobody called {target} here.")
        elif word == "read" and room == "library":
            self.send("The tome reads: \"Every voice here is heard, and every line is spoken.\"")
        elif word == "drink" and room == "garden":
            self.send("Do you want to drink from the fountain?", '[Enter "yes" or "no"]')
            self.pending_answer = True
        elif word in ("yes", "no") and self.pending_answer:
            self.pending_answer = False
            if word == "yes":
                self.send("#$#client | sound_path | sounds/demo/chime.wav",
                          "The water is cold and tastes of stars.")
            else:
                self.send("You leave the water be.")
        elif word == "help":
            self.send(*HELP)
        else:
            self.send("I don't understand that.")

    def room(self):
        with self.world.lock:
            return self.world.players.get(self, "hall")

    def look(self):
        room = ROOMS[self.room()]
        others = [s.name for s in self.world.others_in(self)]
        lines = [f"{BOLD_CYAN}{room['name']}{RESET}", room["text"]]
        if others:
            lines.append(f"{YELLOW}Here: {', '.join(others)}.{RESET}")
        lines.append("Exits: " + ", ".join(room["exits"]) + ".")
        self.send(*lines)

    def go(self, direction):
        target = ROOMS[self.room()]["exits"].get(direction)
        if target is None:
            self.send("You can't go that way.")
            return
        self.tell_room(f"{self.name} leaves {direction}.")
        with self.world.lock:
            self.world.players[self] = target
        self.tell_room(f"{self.name} arrives.")
        self.send("#$#client | sound_path | sounds/demo/step.wav")
        self.look()

    def tell_room(self, text):
        for other in self.world.others_in(self):
            other.send(text)

    def flood(self, count, colour=False):
        if colour:
            self.send(*(f"\x1b[1;{31 + i % 7}mFlood line {i}\x1b[0m of \x1b[3{i % 8}m{count}."
                        f"{RESET}" for i in range(1, count + 1)))
        else:
            self.send(*(f"Flood line {i} of {count}." for i in range(1, count + 1)))

    def script(self, word, rest):
        if word == "@help":
            self.send(*SCRIPT_HELP)
        elif word == "@flood":
            words = rest.split()
            count = int(words[0]) if words else 100
            self.flood(max(1, min(count, 1_000_000)), colour="colour" in words[1:])
        elif word == "@reads":
            count = max(1, min(int(rest or "10"), 100_000))
            for i in range(1, count + 1):
                self.send(f"Read {i} of {count}.")
        elif word == "@gated" and rest.strip() and self.world.options.gate:
            gate = self.world.options.gate
            while self.open and not os.path.exists(gate):
                time.sleep(0.02)
            command, _, arguments = rest.strip().partition(" ")
            self.script(command.lower(), arguments)
            os.remove(gate)
        elif word == "@tab":
            self.send("a\tb")
        elif word == "@blank":
            self.send("Before the blank lines.", "", "   ", "After the blank lines.")
        elif word == "@long":
            count = max(1, min(int(rest or "50000"), 10_000_000))
            self.send(("0123456789" * (count // 10 + 1))[:count])
        elif word == "@probe":
            self.send(f"#$#perform_network_{int(time.time())}")
        elif word == "@iac":
            gmcp = bytes([IAC, SB, GMCP]) + b'Char.Vitals {"hp": 10}' + bytes([IAC, SE])
            self.send_raw(b"Telnet " + bytes([IAC, WILL, GMCP]) + b"inside " + gmcp +
                          b"text.\r\n")
        elif word == "@colors":
            self.send(*(f"\x1b[{30 + i}mColour {30 + i}{RESET}" for i in range(1, 8)))
        elif word == "@split":
            for piece in (b"Split l", b"ine arrives whole, caf\xc3", b"\xa9 included.\r\n"):
                self.send_raw(piece)
                time.sleep(0.2)
        elif word == "@gag":
            self.send("Shown but not spoken | GAGVOICE", "Neither shown nor spoken | GAGALL",
                      "Shown and spoken.")
        elif word == "@inline-gags":
            self.send("Shown whole_GAGVOICE but not spoken.",
                      "_GAGALL begins this line, shown whole but not spoken.")
        elif word == "@buffer" and len(rest.split(None, 1)) == 2:
            name, text = rest.split(None, 1)
            self.send(f"#$#Buffers | {name} | {text}")
        elif word == "@edit" and self.world.options.family:
            self.family_edit(rest.strip() or "note")
        elif word == "@edit":
            name = rest.strip() or "note"
            self.send(f"#$# edit name: {name} upload: @set-note",
                      *(".." if line == "." else line for line in self.world.note), ".")
        elif word == "@lines":
            self.send(*rest.split("|"))
        elif word == "@set-note":
            self.upload, self.upload_to = [], "note"
        elif word == "@program" and rest.strip() == VERB and self.world.options.family:
            self.upload, self.upload_to = [], "verb"
        elif word == "@status" and self.world.options.family:
            text = rest.strip() or "All quiet in the Lantern Hall."
            if not self.mcp_message("dns-com-awns-status", text=text):
                self.send("Your client takes no status line.")
        elif word == "@ping" and self.world.options.family:
            if not self.mcp_message("dns-com-awns-ping", id=str(next(self.pings))):
                self.send("Your client takes no ping.")
        elif word == "@note":
            self.send_text(*(self.world.note or ["The note is empty."]))
        elif word in ("@update", "@auto-update") and rest.strip():
            command = "#$#ClientUpdate" if word == "@update" else "#$#auto_update"
            self.send(f"{command} {rest.strip()}")
        elif word == "@sound" and rest.strip():
            self.send(f"#$#client | sound_path | {rest.strip()}")
        elif word == "@disconnect":
            self.send("*** Disconnected ***", "This line must not be shown.",
                      "#$#perform_network_0")
            self.hang_up()
        elif word == "@redirect":
            self.send("*** Redirecting connection to new port ***", "Not shown either.")
        elif word == "@drop":
            self.hang_up()
        elif word == "@hostile" and rest.split():
            words = rest.split()
            pieces = hostile_shape(words[0], int(words[1]) if len(words) > 1 else 1,
                                   int(words[2]) if len(words) > 2 else MIB)
            if pieces is None:
                self.send("Unknown hostile shape.")
            else:
                for piece in pieces:
                    self.send_raw(piece)
                self.send("Hostile shape done.")
        else:
            self.send("Unknown script command; try @help.")

    def take_upload(self, line):
        if self.world.options.family:
            self.take_family_upload(line)
            return
        if line != ".":
            self.upload.append("." if line == ".." else line)
            return
        self.save("note", self.upload)
        self.upload = None

    def take_family_upload(self, line):
        if line == "@abort":
            self.upload = None
            self.send(">> Command Aborted <<")
        elif line == "?":
            self.send("Type lines of input; `?' for help; end with `.', `@abort' or `@edit'.")
        elif line in (".", "@edit"):
            self.save(self.upload_to, self.upload)
            self.upload = None
        else:
            self.upload.append(line[1:] if line.startswith(".") else line)

    def save(self, what, lines):
        self.world.store(what, lines)
        self.send("Note saved." if what == "note" else "Verb saved.")

    # The family's out-of-band lines and MCP --------------------------------------------
    def family_in_band(self, line):
        """The line as the world's commands see it, or None when it was out-of-band."""
        if line.startswith('#$"'):
            return line[3:]
        if line.startswith("#$#"):
            if not self.world.options.no_mcp:
                self.take_mcp(line)
            return None
        return line

    def family_edit(self, what):
        verb = what == VERB
        lines = self.world.verb if verb else self.world.note
        if self.mcp is not None and SIMPLE_EDIT in self.mcp["packages"]:
            self.mcp_message("dns-org-mud-moo-simpleedit-content",
                             {"content": lines}, reference=VERB if verb else NOTE_REFERENCE,
                             name=what, type="moo-code" if verb else "string-list")
            return
        upload = f"@program {VERB}" if verb else "@set-note"
        self.send(f"#$# edit name: {what} upload: {upload}",
                  *("." + line if line.startswith(".") or line == "@abort" else line
                    for line in lines), ".")

    def mcp_message(self, message, multiline=None, **values):
        """Sends one MCP message; False when the client has not offered its package."""
        if self.mcp is None or not any(message.startswith(p) for p in self.mcp["packages"]):
            return False
        head = f"#$#{message} {self.mcp['key']}" + "".join(
            f" {k}: {mcp_value(v)}" for k, v in values.items())
        if not multiline:
            self.send(head)
            return True
        tag = str(next(TAGS))
        head += "".join(f' {k}*: ""' for k in multiline) + f" _data-tag: {tag}"
        self.send(head, *(f"#$#* {tag} {k}: {line}" for k, lines in multiline.items()
                          for line in lines), f"#$#: {tag}")
        return True

    def take_mcp(self, line):
        """One out-of-band line from the client; anything not a valid message is dropped, as the
        family's MCP parser does."""
        if line.startswith("#$#* ") and self.mcp is not None:
            tag, _, rest = line[5:].partition(" ")
            key, _, text = rest.partition(":")
            message = self.mcp["open"].get(tag)
            if message is not None and key.lower() in message["lines"]:
                message["lines"][key.lower()].append(text[1:] if text.startswith(" ") else text)
            return
        if line.startswith("#$#: ") and self.mcp is not None:
            message = self.mcp["open"].pop(line[5:].strip(), None)
            if message is not None:
                self.take_mcp_message(message)
            return
        name, _, rest = line[3:].partition(" ")
        name = name.lower()
        if name == "mcp":
            values = mcp_values(rest)
            if values and "authentication-key" in values:
                self.mcp = {"key": values["authentication-key"], "packages": set(), "open": {},
                            "client": {}}
                key = self.mcp["key"]
                self.send(*(f"#$#mcp-negotiate-can {key} package: {package} min-version: 1.0 "
                            f"max-version: {'2.0' if package == 'mcp-negotiate' else '1.0'}"
                            for package in SERVER_PACKAGES), f"#$#mcp-negotiate-end {key}")
            return
        if self.mcp is None:
            return
        key, _, rest = rest.partition(" ")
        values = mcp_values(rest)
        if key != self.mcp["key"] or values is None:
            return
        multiline = [k[:-1] for k in values if k.endswith("*")]
        message = {"name": name, "values": {k: v for k, v in values.items()
                                            if not k.endswith("*")},
                   "lines": {k: [] for k in multiline}}
        if multiline:
            self.mcp["open"][values.get("_data-tag", "")] = message
        else:
            self.take_mcp_message(message)

    def take_mcp_message(self, message):
        name, values = message["name"], message["values"]
        if name == "mcp-negotiate-can":
            self.mcp["packages"].add(values.get("package", ""))
        elif name.startswith("dns-com-vmoo-client-"):
            self.mcp["client"][name] = values
        elif name == "dns-com-awns-ping-reply":
            self.send(f"Ping {values.get('id')} answered.")
        elif name == "dns-org-mud-moo-simpleedit-set":
            what = {VERB: "verb", NOTE_REFERENCE: "note"}.get(values.get("reference"))
            if what is not None:
                self.save(what, message["lines"].get("content", []))


def serve(listener, world, context):
    while True:
        try:
            sock, _ = listener.accept()
        except OSError:
            return
        threading.Thread(target=start_session, args=(world, sock, context), daemon=True).start()


def answer_probes(listener):
    """Accepts and closes at once: what the client's internet probe needs to succeed, without a
    guest arriving in the world at every probe."""
    while True:
        try:
            sock, _ = listener.accept()
        except OSError:
            return
        sock.close()


def start_session(world, sock, context):
    try:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if context is not None:
            sock.settimeout(10)
            sock = context.wrap_socket(sock, server_side=True)
            sock.settimeout(None)
    except (OSError, ssl.SSLError):
        sock.close()  # a client that refused our certificate, or said nothing
        return
    Session(world, sock, context is not None).run()


def listen(port):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((HOST, port))
    listener.listen(16)
    return listener


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cert-dir", required=True)
    parser.add_argument("--plain-port", type=int, default=7777)
    parser.add_argument("--tls-port", type=int, default=7778)
    parser.add_argument("--ready-file")
    parser.add_argument("--record")
    parser.add_argument("--guest", action="store_true")
    parser.add_argument("--flood", type=int, default=0)
    parser.add_argument("--lag-probe", action="store_true")
    parser.add_argument("--no-telnet", action="store_true")
    parser.add_argument("--notify-close", action="store_true")
    parser.add_argument("--probe-port", type=int)
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--gate")
    parser.add_argument("--family", action="store_true")
    parser.add_argument("--no-mcp", action="store_true")
    parser.add_argument("--note")
    parser.add_argument("--verb")
    parser.add_argument("--store")
    options = parser.parse_args()

    paths = make_certificates(options.cert_dir)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(paths["server.pem"], paths["server.key"])

    world = World(options)
    plain, tls = listen(options.plain_port), listen(options.tls_port)
    ports = {"plain": plain.getsockname()[1], "tls": tls.getsockname()[1],
             "ca": os.path.abspath(paths["ca.pem"])}
    for listener, tls_context in ((plain, None), (tls, context)):
        threading.Thread(target=serve, args=(listener, world, tls_context), daemon=True).start()
    if options.probe_port is not None:
        probe = listen(options.probe_port)
        ports["probe"] = probe.getsockname()[1]
        threading.Thread(target=answer_probes, args=(probe,), daemon=True).start()

    if options.ready_file:
        with open(options.ready_file + ".tmp", "w") as out:
            json.dump(ports, out)
        os.replace(options.ready_file + ".tmp", options.ready_file)
    print(f"READY plain={ports['plain']} tls={ports['tls']} ca={ports['ca']}", flush=True)

    stop = threading.Event()
    for signum in (signal.SIGINT, signal.SIGTERM):
        signal.signal(signum, lambda *_: stop.set())
    while not stop.wait(0.5):
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
