"""A broken or hostile server on loopback (the demo world's "@hostile" shapes): whatever it
sends, every line reaches the Output pane as the player can read it, the window keeps answering
a screen reader within a second, and the close box and the system's request to end still end
the client promptly."""

import glob
import os
import signal
import time

import quorinth_e2e as q
from gi.repository import Atspi

DONE = "Hostile shape done."
# What each shape costs the window at most before the line after it shows (a sanitizer build
# on a loaded machine included).
WINDOW_ANSWERS_WITHIN = 1.0


def send(client, entry, command):
    client.type_text(entry, command)
    q.wait_for(f"{command!r} typed", lambda: client.text(entry) == command)
    client.keys("Return")


def test_controls_and_overrides_never_hide_or_disguise_a_line(app_dir):
    with q.World("--silent", guest=False) as world:
        client, entry, output = q.start_on(world, app_dir)
        with client:
            send(client, entry, "@hostile controls")
            text = q.wait_shown(client, output, DONE)
            # One NUL used to cost every line of its read.
            for line in ("Before the controls.", "The dragon roars[2J.",
                         "Read esrever ni this.", "After the controls."):
                assert line + "\n" in text, (line, text[-400:])
            assert not any(c in text for c in "\0\x07\x7f\u202e\u2066\u2069\x85"), text[-400:]
    # The session log keeps what the server sent.
    logs = glob.glob(app_dir.file("logs", "**", "*.txt"), recursive=True)
    assert logs, "no session log"
    with open(logs[0], "rb") as f:
        logged = f.read()
    assert b"The dra\0gon\x07 roars" in logged
    assert "\u202eesrever".encode() in logged


def test_the_window_answers_within_a_second_and_still_closes_whatever_the_server_sends(app_dir):
    shapes = ["@hostile marks 500000", "@hostile digits 2", "@hostile letters 2",
              "@hostile ansi 2", "@hostile buffer 1"]
    with q.World("--silent", guest=False) as world:
        client, entry, output = q.start_on(world, app_dir)
        with client:
            waits = {}
            for command in shapes:
                send(client, entry, command)
                longest, _ = q.window_waits(client, output, DONE, timeout=120)
                waits[command] = round(longest, 2)
                # A line after it, so that the next shape's last line is its own.
                send(client, entry, "@lines shape over")
                q.wait_for("the shape over", lambda: client.text_tail(output, 40)
                           .endswith("\nshape over\n"))
            print("longest waits for the window:", waits)
            assert all(w < WINDOW_ANSWERS_WITHIN for w in waits.values()), waits
            # A buffer line over the limit leaves nothing of itself in the pane.
            assert "zzzzzzzzzz" not in client.text_tail(output, 200000)

            asked = time.monotonic()
            client.request_close()
            client.click(client.find(Atspi.Role.PUSH_BUTTON, "Yes"))
            assert client.wait_exit(10) == 0
            closed = time.monotonic() - asked
            assert closed < 2.5, closed


def test_the_systems_request_to_end_closes_the_client_as_the_close_box_does(app_dir):
    with q.World("--silent", guest=False) as world:
        client, entry, output = q.start_on(world, app_dir)
        with client:
            send(client, entry, "@lines a line to keep")
            q.wait_shown(client, output, "a line to keep")
            asked = time.monotonic()
            client.process.send_signal(signal.SIGTERM)
            # No question while connected: nobody is there to answer it.
            assert client.wait_exit(10) == 0
            assert time.monotonic() - asked < 2.5
    logs = glob.glob(app_dir.file("logs", "**", "*.txt"), recursive=True)
    assert logs and "a line to keep" in open(logs[0], encoding="utf-8").read()


if __name__ == "__main__":
    q.run([test_controls_and_overrides_never_hide_or_disguise_a_line,
           test_the_window_answers_within_a_second_and_still_closes_whatever_the_server_sends,
           test_the_systems_request_to_end_closes_the_client_as_the_close_box_does])
