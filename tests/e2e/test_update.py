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
        self.record = os.path.join(self.root, "requests.txt")
        self.process = subprocess.Popen(
            [sys.executable, UPDATE_SERVER, "--cert-dir", world.dir, "--root", self.root,
             "--record", self.record],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        match = re.match(r"READY https=(\d+) ", self.process.stdout.readline())
        if not match:
            raise q.E2EFailure("the update server did not start")
        self.port = int(match.group(1))

    def url(self, path, host="localhost"):
        return f"https://{host}:{self.port}/{path}"

    def requests(self):
        try:
            with open(self.record) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)


class SigningKey:
    """A minisign key pair made for the test, as the release script makes and uses one."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="quorinth-keys-")
        self.secret = os.path.join(self.dir, "update.key")
        public = os.path.join(self.dir, "update.pub")
        subprocess.run(["minisign", "-G", "-W", "-p", public, "-s", self.secret], check=True,
                       stdout=subprocess.DEVNULL)
        with open(public) as f:
            self.public = f.read().splitlines()[-1]

    def sign(self, path):
        subprocess.run(["minisign", "-S", "-s", self.secret, "-m", path, "-t", "release"],
                       check=True, stdout=subprocess.DEVNULL)


def home_is_localhost(app_dir, **more):
    settings = app_dir.read_json("settings.json")
    settings["home_server_host"] = "localhost"
    settings.update(more)
    app_dir.write_json("settings.json", settings)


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
    key = SigningKey()
    try:
        archive = os.path.join(updates.root, "client.zip")
        program_archive(archive, os.environ["QUORINTH_E2E_EXE"])
        key.sign(archive)
        home_is_localhost(app_dir, update_public_keys=[key.public])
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
        # The signature was fetched, then the archive, and nothing else.
        assert updates.requests() == ["/files/client.zip.minisig", "/files/client.zip"]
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
            # Read-only in the archive: it must not keep the next update from replacing it.
            info = zipfile.ZipInfo("pack/sounds/Misc/locked.ogg")
            info.external_attr = (0o100444 << 16)
            archive.writestr(info, "first")
        with zipfile.ZipFile(os.path.join(updates.root, "sounds_again.zip"), "w") as archive:
            archive.writestr("pack/sounds/Misc/locked.ogg", "second")
        os.makedirs(app_dir.file("sounds", "Misc"))
        app_dir.write_text("sounds/Misc/old.ogg", "old sound")
        app_dir.write_text("sounds/door.wav", "door")
        home_is_localhost(app_dir)
        client, entry, output = q.start_on(world, app_dir)
        with client:
            q.submit(client, entry, output, "@update " + updates.url("files/sounds_pack"))
            world.wait_line("#$#SoundsUpdateComplete", timeout=60)
            assert app_dir.read_text("sounds/Misc/new.ogg") == "new sound"
            assert app_dir.read_text("sounds/Misc/old.ogg") == "old sound"
            assert app_dir.read_text("sounds/door.wav") == "door"
            assert os.access(app_dir.file("sounds/Misc/locked.ogg"), os.W_OK)
            q.wait_for("the working folder removed", lambda: not app_dir.exists("_update_temp"))
            q.wait_shown(client, output, "Download 100 percent.")
            q.submit(client, entry, output, "@update " + updates.url("files/sounds_again"))
            q.wait_for("the second update told", lambda: [
                r.get("line") for r in world.sent_lines()].count("#$#SoundsUpdateComplete") == 2,
                timeout=60)
            assert app_dir.read_text("sounds/Misc/locked.ogg") == "second"
            q.close_connected(client)
    finally:
        updates.stop()
        world.stop()


def test_update_lines_over_plain_text_are_ignored_and_logged(app_dir):
    world = q.World()
    updates = UpdateServer(world)
    try:
        with zipfile.ZipFile(os.path.join(updates.root, "sounds_pack.zip"), "w") as archive:
            archive.writestr("sounds/x.ogg", "x")
        home_is_localhost(app_dir)
        # The home server's name, but its TLS port refuses: the client talks in clear.
        app_dir.write_json("sessions/Default.json", {
            "session_name": "Demo", "game_name": "World", "host_name": "localhost",
            "default_port": world.plain, "tls_port": q.refused_port()})
        app_dir.restart_marker("Default")
        os.environ["SSL_CERT_FILE"] = world.ca
        with q.Client(app_dir) as client:
            output, entry = client.by_id("output"), client.by_id("input")
            client.find(q.Atspi.Role.LABEL, "Connection: Connected")
            q.submit(client, entry, output, "@update " + updates.url("files/sounds_pack"))
            q.submit(client, entry, output, "@update " + updates.url("files/sounds_pack"))
            q.submit(client, entry, output, "say after")
            q.wait_shown(client, output, 'You say, "after"')
            errors = q.wait_for("the error log entry", lambda: app_dir.exists("errors.txt") and
                                app_dir.read_text("errors.txt"))
            ignored = ("Ignored an update line from localhost: it did not come over an "
                       "encrypted connection with a verified certificate")
            assert errors.count(ignored) == 1, errors
            assert "Starting update." not in client.text(output)
            assert updates.requests() == []
            assert not app_dir.exists("sounds") and not app_dir.exists("_update_temp")
            q.close_connected(client)
    finally:
        updates.stop()
        world.stop()


def test_unsigned_foreign_or_oversized_updates_install_nothing_and_closing_ends_at_once(app_dir):
    world = q.World()
    updates = UpdateServer(world)
    key = SigningKey()
    try:
        with zipfile.ZipFile(os.path.join(updates.root, "client.zip"), "w") as archive:
            archive.writestr("Quorinth/quorinth", "not signed")
        with zipfile.ZipFile(os.path.join(updates.root, "sounds_big.zip"), "w",
                             zipfile.ZIP_STORED) as archive:
            archive.writestr("sounds/big.ogg", os.urandom(2 << 20))
        key.sign(os.path.join(updates.root, "sounds_big.zip"))
        with zipfile.ZipFile(os.path.join(updates.root, "sounds.zip"), "w") as archive:
            archive.writestr("sounds/x.ogg", "x")
        key.sign(os.path.join(updates.root, "sounds.zip"))
        home_is_localhost(app_dir, update_public_keys=[key.public], update_max_bytes=1 << 20)
        with q.SpeechCapture() as capture:
            client, entry, output = q.start_on(world, app_dir)
            with client:
                refused = "Update failed: the update's signature could not be verified."
                q.submit(client, entry, output, "@update " + updates.url("files/client"))
                q.wait_shown(client, output, refused)
                q.submit(client, entry, output,
                         "@update " + updates.url("files/sounds_big", host="127.0.0.1"))
                capture.wait_for_utterance("Update process error: the update host 127.0.0.1 is "
                                           "not an allowed update host.")
                q.submit(client, entry, output, "@update " + updates.url("files/sounds_big"))
                capture.wait_for_utterance(
                    "Update process error: the update is larger than 1 megabytes.")
                assert updates.requests() == ["/files/client.zip.minisig",
                                              "/files/sounds_big.zip.minisig",
                                              "/files/sounds_big.zip"]
                assert not app_dir.exists("sounds") and not app_dir.exists("_update_temp")
                assert not app_dir.exists("finish_update.sh")

                # Every attempt fails: closing in the second pause (3 seconds) ends the client
                # long before the pause would.
                q.submit(client, entry, output, "@update " + updates.url("flaky/9/sounds.zip"))
                q.wait_shown(client, output, "Download failed (attempt 2 of 3). Retrying.")
                client.request_close()
                yes = client.find(q.Atspi.Role.PUSH_BUTTON, "Yes")
                started = time.monotonic()
                client.click(yes)
                status = client.wait_exit(timeout=15)
                elapsed = time.monotonic() - started
                print(f"FIGURE closing during a retry pause ended the client in {elapsed:.2f} s",
                      flush=True)
                assert status == 0, client.stderr()[-2000:]
                assert elapsed < 2.0, f"the client took {elapsed:.2f} s to end"
    finally:
        updates.stop()
        world.stop()


if __name__ == "__main__":
    q.run([test_a_sounds_update_adds_one_sound_and_tells_the_server,
           test_update_lines_over_plain_text_are_ignored_and_logged,
           test_unsigned_foreign_or_oversized_updates_install_nothing_and_closing_ends_at_once,
           test_a_program_update_restarts_into_the_same_session])
