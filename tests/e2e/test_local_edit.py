"""Editing server text in the player's editor with the real client: the edit block never reaches
the output pane, the editor opens on the text, and a changed save goes back to the server with
its upload command. The desktop's editor is the one thing this machine lacks, so a small script
stands in for it on PATH: it records the file it was given, saves a change and closes."""

import os
import stat
import tempfile

import quorinth_e2e as q
from gi.repository import Atspi

BLOCK = ["#$# edit name: Look upload: @program #7:look_at", 'player:tell("hi");', "..", "."]
EDITOR = """#!/bin/sh
cp "$1" "$QUORINTH_TEST_EDITOR_DIR/opened.txt"
sleep 0.6
printf 'player:tell("changed");\\n.\\n' > "$1"
sleep 0.6
touch "$QUORINTH_TEST_EDITOR_DIR/closed"
"""


class FakeEditor:
    """A folder on PATH holding the stand-in xdg-open."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="quorinth-editor-")
        path = os.path.join(self.dir, "xdg-open")
        with open(path, "w") as f:
            f.write(EDITOR)
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        self.saved_path = os.environ["PATH"]
        os.environ["PATH"] = self.dir + os.pathsep + self.saved_path
        os.environ["QUORINTH_TEST_EDITOR_DIR"] = self.dir

    def opened(self):
        with open(os.path.join(self.dir, "opened.txt")) as f:
            return f.read()

    def closed(self):
        return os.path.exists(os.path.join(self.dir, "closed"))

    def remove(self):
        os.environ["PATH"] = self.saved_path
        import shutil
        shutil.rmtree(self.dir, ignore_errors=True)


def _start(app_dir, settings):
    server = q.LineServer(["Welcome."] + BLOCK + ["Done."])
    q.use_server(app_dir, server.port, settings=settings)
    client = q.Client(app_dir)
    output = client.by_id("output")
    q.wait_for("the line after the block", lambda: "Done." in client.text(output))
    return server, client, output


def test_a_saved_change_goes_back_with_the_upload_command(app_dir):
    editor = FakeEditor()
    with q.SpeechCapture():
        server, client, output = _start(app_dir, {"local_edit": True, "local_edit_prompt": False})
        try:
            assert "#$#" not in client.text(output) and "tell" not in client.text(output)
            q.wait_for("the upload", lambda: server.lines()[-1:] == ["."], timeout=30)
            assert server.lines() == ["@program #7:look_at", 'player:tell("changed");', "..",
                                      "", "."]
            assert editor.opened() == 'player:tell("hi");\n.\n\n'
            assert app_dir.read_text("verbs/#7_look_at.txt") == 'player:tell("changed");\n.\n'
        finally:
            client.stop()
            server.stop()
            editor.remove()


def test_with_the_prompt_on_a_declined_upload_sends_nothing(app_dir):
    editor = FakeEditor()
    with q.SpeechCapture():
        server, client, output = _start(app_dir, {"local_edit": True, "local_edit_prompt": True})
        try:
            ask = client.find(name="Confirm")
            assert client.find(name="Send the code?", root=ask) is not None
            client.click(client.find(Atspi.Role.PUSH_BUTTON, "No", root=ask))
            q.wait_for("the editor closed", editor.closed, timeout=30)
            q.pump(1.0)
            assert server.lines() == []
        finally:
            client.stop()
            server.stop()
            editor.remove()


def test_with_local_editing_off_the_block_is_ordinary_text(app_dir):
    with q.SpeechCapture():
        server, client, output = _start(app_dir, {"local_edit": False})
        try:
            shown = client.text(output)
            for line in BLOCK:
                assert line in shown, line
        finally:
            client.stop()
            server.stop()


if __name__ == "__main__":
    q.run([
        test_a_saved_change_goes_back_with_the_upload_command,
        test_with_the_prompt_on_a_declined_upload_sends_nothing,
        test_with_local_editing_off_the_block_is_ordinary_text,
    ])
