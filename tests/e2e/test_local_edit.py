"""Editing server text in the player's editor with the real client: the edit block never reaches
the output pane, the editor opens on the text, and a changed save goes back to the server with
its upload command. The desktop's editor is the one thing this machine lacks, so a small script
stands in for it on PATH: it records the file it was given, saves a change and closes."""

import quorinth_e2e as q
from gi.repository import Atspi

BLOCK = ["#$# edit name: Look upload: @program #7:look_at", 'player:tell("hi");', "..", "."]
# Records the file it was given, saves a change and closes, as a player at the editor would.
EDITOR = """cp "$1" "$QUORINTH_STAND_IN_DIR/opened.txt"
sleep 0.6
printf 'player:tell("changed");\\n.\\n' > "$1"
sleep 0.6
touch "$QUORINTH_STAND_IN_DIR/closed"
"""


def _start(app_dir, settings):
    server = q.LineServer(["Welcome."] + BLOCK + ["Done."])
    q.use_server(app_dir, server.port, settings=settings)
    client = q.Client(app_dir)
    output = client.by_id("output")
    q.wait_for("the line after the block", lambda: "Done." in client.text(output))
    return server, client, output


def test_a_saved_change_goes_back_with_the_upload_command(app_dir):
    editor = q.StandIn("xdg-open", EDITOR)
    with q.SpeechCapture():
        server, client, output = _start(app_dir, {"local_edit": True, "local_edit_prompt": False})
        try:
            assert "#$#" not in client.text(output) and "tell" not in client.text(output)
            q.wait_for("the upload", lambda: server.lines()[-1:] == ["."], timeout=30)
            assert server.lines() == ["@program #7:look_at", 'player:tell("changed");', "..",
                                      "."]
            assert editor.read("opened.txt") == 'player:tell("hi");\n.\n\n'
            assert app_dir.read_text("verbs/#7_look_at.txt") == 'player:tell("changed");\n.\n'
        finally:
            client.stop()
            server.stop()
            editor.remove()


def test_with_the_prompt_on_a_declined_upload_sends_nothing(app_dir):
    editor = q.StandIn("xdg-open", EDITOR)
    with q.SpeechCapture():
        server, client, output = _start(app_dir, {"local_edit": True, "local_edit_prompt": True})
        try:
            ask = client.find(name="Confirm")
            assert client.find(name="Send the code?", root=ask) is not None
            client.click(client.find(Atspi.Role.PUSH_BUTTON, "No", root=ask))
            q.wait_for("the editor closed", lambda: editor.read("closed") is not None, timeout=30)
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


def test_a_blank_line_of_a_block_after_a_sound_line_in_the_same_read_is_kept(app_dir):
    editor = q.StandIn("xdg-open", EDITOR)
    # One send, so the sound line, which drops the next blank line of the read, and the block
    # arrive together.
    burst = "\r\n".join(["Welcome.", "#$#client | sound_path | sounds/Misc/Bell.ogg",
                          "#$# edit name: Look upload: @program #7:look_at",
                          'player:tell("hi");', "", 'player:tell("bye");', ".", "Done."])
    server = q.LineServer([burst])
    q.use_server(app_dir, server.port, settings={"local_edit": True, "local_edit_prompt": False})
    with q.SpeechCapture():
        client = q.Client(app_dir)
        try:
            output = client.by_id("output")
            q.wait_for("the line after the block", lambda: "Done." in client.text(output))
            opened = q.wait_for("the editor opened", lambda: editor.read("opened.txt"),
                                timeout=30)
            assert opened.startswith('player:tell("hi");\n\nplayer:tell("bye");\n'), opened
        finally:
            client.stop()
            server.stop()
            editor.remove()


if __name__ == "__main__":
    q.run([
        test_a_saved_change_goes_back_with_the_upload_command,
        test_with_the_prompt_on_a_declined_upload_sends_nothing,
        test_with_local_editing_off_the_block_is_ordinary_text,
        test_a_blank_line_of_a_block_after_a_sound_line_in_the_same_read_is_kept,
    ])
