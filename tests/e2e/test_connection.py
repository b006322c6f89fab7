"""The real client against the demo world on loopback: TLS first, server text shown and spoken,
typed lines reaching the server."""

import json
import os
import subprocess
import tempfile

import quorinth_e2e as q

SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                      "test_server", "moo_server.py")


class World:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="quorinth-world-")
        self.ready = os.path.join(self.dir, "ready.json")
        self.record = os.path.join(self.dir, "record.jsonl")
        self.process = subprocess.Popen(
            ["python3", SERVER, "--cert-dir", self.dir, "--plain-port", "0", "--tls-port", "0",
             "--ready-file", self.ready, "--record", self.record, "--guest"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        info = q.wait_for("the world to listen", self._ready)
        self.plain, self.tls, self.ca = info["plain"], info["tls"], info["ca"]

    def _ready(self):
        if not os.path.exists(self.ready):
            return None
        with open(self.ready) as f:
            text = f.read()
        return json.loads(text) if text.strip() else None

    def sent_lines(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:
            return [json.loads(line) for line in f if line.strip()]

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


def test_the_client_connects_over_tls_shows_and_speaks_and_sends(app_dir):
    world = World()
    try:
        settings = app_dir.read_json("settings.json")
        settings["internet_probe_targets"] = [["127.0.0.1", world.plain]]
        app_dir.write_json("settings.json", settings)
        app_dir.write_json("sessions/Default.json", {
            "session_name": "Demo", "game_name": "World", "host_name": "localhost",
            "default_port": world.plain, "tls_port": world.tls})
        app_dir.restart_marker("Default")
        os.environ["SSL_CERT_FILE"] = world.ca
        with q.SpeechCapture() as capture:
            with q.Client(app_dir) as client:
                output = client.by_id("output")
                text = q.wait_for("server text in the output pane",
                                  lambda: client.text(output).strip() and client.text(output))
                assert "\xff" not in text
                first = text.strip().splitlines()[0]
                capture.wait_for_utterance(first)
                entry = client.by_id("input")
                client.type_text(entry, "say hello there")
                q.wait_for("the line typed", lambda: client.text(entry) == "say hello there")
                client.keys("Return")
                q.wait_for("the line at the server",
                           lambda: any("say hello there" in json.dumps(r)
                                       for r in world.sent_lines()))
                q.wait_for("the world's answer", lambda: "hello there" in
                           client.text(output).split("say hello there", 1)[-1])
                log_root = app_dir.file("logs", "Default")
                q.wait_for("the session log", lambda: os.path.isdir(log_root))
    finally:
        os.environ.pop("SSL_CERT_FILE", None)
        world.stop()


if __name__ == "__main__":
    q.run([test_the_client_connects_over_tls_shows_and_speaks_and_sends])
