"""Self-update end to end: the real client, told by its home server to update, downloads a
program archive over https from a loopback server, hands over to the finishing script, exits,
and the new client opens the same session by itself and connects again."""

import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

import quorinth_e2e as q

UPDATE_SERVER = os.path.join(os.path.dirname(q.SERVER), "https_update_server.py")


class UpdateServer:
    """The loopback https server of update archives, with the world's authority and
    certificate, so the one SSL_CERT_FILE covers both."""

    def __init__(self, world):
        self.root = tempfile.mkdtemp(prefix="quorinth-updates-")
        self.process = subprocess.Popen(
            [sys.executable, UPDATE_SERVER, "--cert-dir", world.dir, "--root", self.root],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        match = re.match(r"READY https=(\d+) ", self.process.stdout.readline())
        if not match:
            raise q.E2EFailure("the update server did not start")
        self.port = int(match.group(1))

    def url(self, path):
        return f"https://localhost:{self.port}/{path}"

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)


def program_archive(path, exe):
    """A Linux program update holding a copy of the client's own build."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as archive:
        info = zipfile.ZipInfo("Quorinth/quorinth")
        info.external_attr = (0o100755 << 16)
        with open(exe, "rb") as f, archive.open(info, "w", force_zip64=True) as out:
            while True:
                piece = f.read(1 << 20)
                if not piece:
                    break
                out.write(piece)


def clients_in(app_dir):
    """Process ids of clients running from this application directory."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") == app_dir.exe:
                    found.append(int(entry))
            except OSError:
                continue
    return found


def test_a_program_update_restarts_into_the_same_session(app_dir):
    world = q.World()
    updates = UpdateServer(world)
    restarted = []
    try:
        program_archive(os.path.join(updates.root, "client.zip"), os.environ["QUORINTH_E2E_EXE"])
        settings = app_dir.read_json("settings.json")
        settings["home_server_host"] = "localhost"
        app_dir.write_json("settings.json", settings)
        with q.SpeechCapture() as capture:
            client, entry, output = q.start_on(world, app_dir)
            with client:
                q.submit(client, entry, output, "@update " + updates.url("files/client"))
                q.wait_for("the old client to exit",
                           lambda: client.process.poll() is not None, timeout=120)
                assert client.process.returncode == 0, client.stderr()
                spoken = capture.wait_for_utterance("Restarting client now.")
            # The finishing script waits 3 seconds, copies and starts the new client.
            q.wait_for("the restarted client to connect", lambda: world.connections() >= 2,
                       timeout=60)
            restarted = clients_in(app_dir)
            assert restarted, "no client runs from the application directory"
            assert not app_dir.exists("last_session_Default.txt")
            q.wait_for("the working folder removed", lambda: not app_dir.exists("_update_temp"))
            assert not app_dir.exists("finish_update.sh")

        steps = ["Starting update.", "Update: downloading.", "Download 100 percent.",
                 "Update: extracting.", "Update complete. Preparing to restart.",
                 "Restarting client now."]
        positions = [spoken.index(step) for step in steps]
        assert positions == sorted(positions), spoken
        size = [s for s in spoken if s.startswith("Download size ")]
        assert len(size) == 1 and spoken.index(size[0]) < positions[2], spoken
        percents = [int(m.group(1)) for s in spoken[:positions[2]]
                    for m in [re.fullmatch(r"Download (\d+) percent\.", s)] if m]
        assert percents == sorted(set(percents)), spoken
        after = spoken[positions[2] + 1:]
        assert re.fullmatch(r"Download finished in \d+ seconds\.", after[0]), spoken
        assert re.fullmatch(r"Average download speed \d+\.\d\d megabytes per second\.",
                            after[1]), spoken
        assert not any("percent" in s for s in after), spoken
    finally:
        for pid in restarted:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + 10
        while restarted and clients_in(app_dir) and time.monotonic() < deadline:
            time.sleep(0.1)
        updates.stop()
        world.stop()


def test_a_sounds_update_adds_one_sound_and_tells_the_server(app_dir):
    world = q.World()
    updates = UpdateServer(world)
    try:
        with zipfile.ZipFile(os.path.join(updates.root, "sounds_pack.zip"), "w") as archive:
            archive.writestr("pack/sounds/Misc/new.ogg", "new sound")
        os.makedirs(app_dir.file("sounds", "Misc"))
        app_dir.write_text("sounds/Misc/old.ogg", "old sound")
        app_dir.write_text("sounds/door.wav", "door")
        settings = app_dir.read_json("settings.json")
        settings["home_server_host"] = "localhost"
        app_dir.write_json("settings.json", settings)
        client, entry, output = q.start_on(world, app_dir)
        with client:
            q.submit(client, entry, output, "@update " + updates.url("files/sounds_pack"))
            world.wait_line("#$#SoundsUpdateComplete", timeout=60)
            assert app_dir.read_text("sounds/Misc/new.ogg") == "new sound"
            assert app_dir.read_text("sounds/Misc/old.ogg") == "old sound"
            assert app_dir.read_text("sounds/door.wav") == "door"
            q.wait_for("the working folder removed", lambda: not app_dir.exists("_update_temp"))
            q.wait_shown(client, output, "Download 100 percent.")
            q.close_connected(client)
    finally:
        updates.stop()
        world.stop()


if __name__ == "__main__":
    q.run([test_a_sounds_update_adds_one_sound_and_tells_the_server,
           test_a_program_update_restarts_into_the_same_session])
