"""The client as the Debian package installs it: unpacked from the package into a root of its
own, started with that root's usr mounted read-only (as a player sees /usr), and a home of its
own without XDG_DATA_HOME. Its files must land in ~/.local/share/quorinth, seeded with the
shipped sounds, its documents must come from usr/share/quorinth/Docs, and the session menu must
be spoken."""

import contextlib
import filecmp
import glob
import os
import subprocess

import quorinth_e2e as q

MENU = ["[1]: Add A New Session", "[2]: Remove A Session", "[3]: Exit", "Make a selection:"]
# Records each file it is asked to open, as the desktop's opener would open it.
OPENER = 'printf "%s\\n" "$1" >> "$QUORINTH_STAND_IN_DIR/opened"\n'


def unpack_package(into):
    debs = glob.glob(os.path.join(os.environ["QUORINTH_E2E_PACKAGE_DIR"], "quorinth_*.deb"))
    assert len(debs) == 1, debs
    subprocess.run(["dpkg-deb", "--extract", debs[0], into], check=True)


@contextlib.contextmanager
def player_environment(home):
    saved = dict(os.environ)
    os.environ["HOME"] = home
    os.environ.pop("XDG_DATA_HOME", None)
    try:
        yield
    finally:
        os.environ.clear()
        os.environ.update(saved)


def start_installed(app_dir, root):
    """The program, in a mount namespace of its own where root/usr cannot be written."""
    usr = os.path.join(root, "usr")
    script = 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && exec "$2"'
    return q.Client(app_dir, exe="unshare", args=[
        "--mount", "--propagation", "private", "--", "sh", "-c", script, "sh", usr,
        os.path.join(usr, "bin", "quorinth")])


def test_the_installed_client_keeps_its_files_in_the_xdg_folder_and_speaks_the_menu(app_dir):
    root, home = app_dir.file("root"), app_dir.file("home")
    unpack_package(root)
    shared = os.path.join(root, "usr", "share", "quorinth")
    data = os.path.join(home, ".local", "share", "quorinth")
    # Only the settings that keep the internet probe on loopback: the rest is the client's.
    os.makedirs(data)
    with open(os.path.join(data, "settings.json"), "w") as f:
        f.write('{"internet_probe_targets": [["127.0.0.1", %d]]}' % q.probe_listener_port())
    opener = q.StandIn("xdg-open", OPENER)
    try:
        with player_environment(home), q.SpeechCapture() as capture:
            with start_installed(app_dir, root) as client:
                said = capture.wait_for_utterance("Make a selection:")
                end = said.index("Make a selection:") + 1
                assert said[end - len(MENU):end] == MENU, said
                client.wait_focused(client.by_id("choice_input", showing=True))
                assert os.path.isdir(os.path.join(data, "sessions"))
                assert filecmp.cmp(os.path.join(shared, "sounds", "Misc", "Prompt.ogg"),
                                   os.path.join(data, "sounds", "Misc", "Prompt.ogg"),
                                   shallow=False)
                client.keys("Escape")
                assert client.wait_exit() == 0

            # The main window's "readme" opens the package's own read-me.
            with open(os.path.join(data, "last_session_Default.txt"), "w"):
                pass
            with start_installed(app_dir, root) as client:
                entry, output = client.by_id("input"), client.by_id("output")
                client.settle_focus(entry)
                client.type_text(entry, "readme")
                q.wait_for("readme typed", lambda: client.text(entry) == "readme")
                client.keys("Return")
                readme = os.path.join(shared, "Docs", "ReadMe.txt")
                q.wait_for("the package's ReadMe.txt opened",
                           lambda: readme in (opener.read("opened") or "").splitlines())
                client.request_close()
                assert client.wait_exit() == 0
    finally:
        opener.remove()
    # The player's files went to the data folder and nothing beside the program.
    assert os.listdir(os.path.join(root, "usr", "bin")) == ["quorinth"]
    assert os.path.isdir(os.path.join(data, "sessions")) and not os.path.exists(
        os.path.join(shared, "sessions"))


if __name__ == "__main__":
    q.run([test_the_installed_client_keeps_its_files_in_the_xdg_folder_and_speaks_the_menu])
