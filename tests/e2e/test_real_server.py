"""The real client against the demo world behaving as the common family of real MOO servers does
(--family): its text reader with the period stuffing, its "Password: " prompt under telnet echo,
its quit that hangs up without a banner, its log-in banners, its MCP greeting, and its core that
takes every line beginning "#$#" for an out-of-band one (MCP itself: test_mcp.py)."""

import datetime
import json
import os
import socket

import quorinth_e2e as q

NOTE = [".hidden", "..two", ".", "@abort", "?", "@edit", " .", "#$#not an mcp line", '#$"quoted',
        "plain"]

# The player at the editor, one opening after another: the first adds a line; the second saves
# the text with its last blank line gone, as some editors do; the third only looks.
EDITOR = """n=$(ls "$QUORINTH_STAND_IN_DIR" | grep -c '^opened-')
cp "$1" "$QUORINTH_STAND_IN_DIR/opened-$n.txt"
sleep 0.6
if [ "$n" = 0 ]; then
  printf 'added\\n' >> "$1"
elif [ "$n" = 1 ]; then
  python3 -c 'import sys; p = sys.argv[1]; t = open(p).read(); open(p, "w").write(t[:-1])' "$1"
fi
sleep 0.6
"""

# An opener that hands the file on and returns at once; the "editor" saves twice afterwards.
DETACHED_OPENER = """f="$1"
echo "$f" > "$QUORINTH_STAND_IN_DIR/file"
( sleep 1; printf 'first\\n' > "$f"; sleep 1.5; printf 'second\\n\\n' > "$f" ) >/dev/null 2>&1 &
exit 0
"""


def todays_log(app_dir, session="Default"):
    today = datetime.date.today()
    path = app_dir.file("logs", session, str(today.year), today.strftime("%B"), f"{today.day}.txt")
    if not os.path.exists(path):
        return ""
    with open(path, encoding="utf-8") as f:
        return f.read()


def sent(world):
    return [r["line"] for r in world.sent_lines() if "line" in r]


def test_a_note_with_periods_and_reader_commands_survives_edit_cycles_unchanged(app_dir):
    editor = q.StandIn("xdg-open", EDITOR)
    world = q.World("--family", "--no-mcp", "--note", json.dumps(NOTE))
    try:
        client, entry, output = q.start_on(world, app_dir, local_edit=True,
                                           local_edit_prompt=False)
        with client:
            q.submit(client, entry, output, "@edit note")
            q.wait_for("the first upload", lambda: client.text(output).count("Note saved.") == 1,
                       timeout=30)
            assert editor.read("opened-0.txt") == "\n".join(NOTE) + "\n\n"
            upload = sent(world)[sent(world).index("@set-note"):]
            assert upload == ["@set-note", "..hidden", "...two", "..", ".@abort", ".?", ".@edit",
                              " .", '#$"#$#not an mcp line', '#$"#$"quoted', "plain", "", "added",
                              "."]
            shown = client.text(output)
            assert "hidden" not in shown and "Type lines of input" not in shown

            # The editor dropped the blank line the client added: the text goes up unchanged.
            q.submit(client, entry, output, "@edit note")
            q.wait_for("the second upload", lambda: client.text(output).count("Note saved.") == 2,
                       timeout=30)
            stored = "\n".join(NOTE + ["", "added"]) + "\n\n"
            assert editor.read("opened-1.txt") == stored
            q.submit(client, entry, output, "@edit note")
            q.wait_for("the third opening", lambda: editor.read("opened-2.txt") is not None,
                       timeout=30)
            assert editor.read("opened-2.txt") == stored
    finally:
        world.stop()
        editor.remove()


def test_an_opener_that_returns_at_once_still_uploads_every_save(app_dir):
    opener = q.StandIn("xdg-open", DETACHED_OPENER)
    world = q.World("--family", "--no-mcp", "--note", json.dumps(["old"]))
    try:
        client, entry, output = q.start_on(world, app_dir, local_edit=True,
                                           local_edit_prompt=False)
        with client:
            q.submit(client, entry, output, "@edit note")
            q.wait_for("both saves uploaded",
                       lambda: client.text(output).count("Note saved.") == 2, timeout=30)
            assert sent(world)[-6:] == ["@set-note", "first", ".", "@set-note", "second", "."]
            work_file = opener.read("file").strip()
            assert os.path.exists(work_file), "still watched while the client runs"
            q.close_connected(client)
        assert not os.path.exists(os.path.dirname(work_file)), "removed when the client exits"
    finally:
        world.stop()
        opener.remove()


def test_a_password_prompt_is_spoken_at_once_and_the_password_is_kept_nowhere(app_dir):
    password = "hunter2-Zq81"
    world = q.World("--family", guest=False)
    try:
        with q.SpeechCapture() as capture:
            client, entry, output = q.start_on(world, app_dir)
            with client:
                q.wait_shown(client, output, "Type 'connect <name>'")
                q.submit(client, entry, output, "connect Ann")
                q.wait_shown(client, output, "Password: ")
                q.wait_for("the prompt spoken before the player types",
                           lambda: any(u.strip() == "Password:" for u in capture.utterances()))
                client.type_text(entry, password)
                q.wait_for("the password typed", lambda: client.text(entry) == password)
                client.keys("Return")
                q.wait_shown(client, output, "*** Connected ***")
                world.wait_line(password)
                shown = client.text(output)
                assert password not in shown
                assert shown.count("Password:") == 1, "the prompt is shown once"
                client.focus(entry)
                client.keys("Up")
                q.wait_for("the last command recalled",
                           lambda: client.text(entry) == "connect Ann")
                assert password not in " ".join(capture.utterances())
                q.close_connected(client)
        for folder, _, files in os.walk(app_dir.file()):
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    assert password.encode() not in f.read(), os.path.join(folder, name)
    finally:
        world.stop()


def test_quit_is_a_wanted_disconnect_even_with_auto_reconnect_on(app_dir):
    world = q.World("--family")
    try:
        client, entry, output = q.start_on(world, app_dir, auto_reconnect=True)
        with client:
            q.submit(client, entry, output, "@quit")
            client.find(q.Atspi.Role.LABEL, "Connection: Disconnected", timeout=10)
            q.pump(30)  # many watch checks and reconnect delays
            assert world.connections() == 1
            assert "Auto reconnect" not in client.text(output)
    finally:
        world.stop()


def test_take_over_banner_arms_the_watcher_and_text_after_banners_and_mcp_lines(app_dir):
    world = q.World("--family", guest=False)
    other = None
    try:
        # The character is still connected elsewhere when the client logs in.
        other = socket.create_connection(("127.0.0.1", world.plain))
        other.sendall(b"connect Ann pw\r\n")
        q.wait_for("the first log-in", lambda: "connect Ann pw" in sent(world))
        with q.SpeechCapture() as capture:
            settings = app_dir.read_json("settings.json")
            settings.update({"auto_reconnect": True, "log_timestamp": False})
            app_dir.write_json("settings.json", settings)
            world.use_in(app_dir, auto_login=True, auto_login_string="connect Ann pw")
            with q.Client(app_dir) as client:
                entry, output = client.by_id("input"), client.by_id("output")
                q.wait_shown(client, output, "*** Redirecting old connection to this port ***")
                q.submit(client, entry, output, "@lines *** Disconnected *** twice last night|"
                                                "After the note.")
                q.wait_shown(client, output, "After the note.")
                capture.wait_for_utterance("After the note.")
                assert "*** Disconnected *** twice last night" in client.text(output)
                q.submit(client, entry, output, "@drop")
                q.wait_shown(client, output, "*** Auto reconnect in progress... ***")
                q.wait_shown(client, output, "*** Connected ***")
                shown = client.text(output)
                assert "#$#" not in shown
                assert not any("#$#mcp" in u for u in capture.utterances())
        log = todays_log(app_dir)
        assert "After the note." in log and "#$#mcp" not in log
    finally:
        if other is not None:
            other.close()
        world.stop()


def closed_port():
    """A loopback port with nobody listening, that a test can open later."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def test_a_failed_first_connection_is_told_once_retried_and_logged_once(app_dir):
    plain, tls = closed_port(), closed_port()
    settings = app_dir.read_json("settings.json")
    settings["auto_reconnect"] = True
    app_dir.write_json("settings.json", settings)
    app_dir.write_json("sessions/Default.json", {
        "session_name": "Demo", "game_name": "World", "host_name": "localhost",
        "default_port": plain, "tls_port": tls})
    app_dir.restart_marker("Default")
    failed = "*** Could not connect to the server. ***"
    world = None
    try:
        with q.SpeechCapture() as capture:
            with q.Client(app_dir) as client:
                output = client.by_id("output")
                q.wait_shown(client, output, failed)
                capture.wait_for_utterance(failed)
                # Retried as a lost connection is; the repeated failures are one entry so far.
                q.wait_shown(client, output, "*** Auto reconnect in progress... ***")
                q.pump(8)
                errors = app_dir.read_text("errors.txt")
                assert errors.count("Failed to connect on both ports") == 1, errors
                world = q.World("--family", "--plain-port", str(plain), "--tls-port", str(tls))
                q.wait_for("the retried connection",
                           lambda: "*** Connected ***" in client.text(output), timeout=60)
                assert client.text(output).count(failed) == 1
    finally:
        if world is not None:
            world.stop()


if __name__ == "__main__":
    q.run([
        test_a_note_with_periods_and_reader_commands_survives_edit_cycles_unchanged,
        test_an_opener_that_returns_at_once_still_uploads_every_save,
        test_a_password_prompt_is_spoken_at_once_and_the_password_is_kept_nowhere,
        test_quit_is_a_wanted_disconnect_even_with_auto_reconnect_on,
        test_take_over_banner_arms_the_watcher_and_text_after_banners_and_mcp_lines,
        test_a_failed_first_connection_is_told_once_retried_and_logged_once,
    ])
