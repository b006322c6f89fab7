"""Find in the output pane or the command history of the real client: Ctrl+F, then F3 and
Shift+F3 stepping through the matches, wrapping around with the display's bell."""

import quorinth_e2e as q
from gi.repository import Atspi

GREETING = ["Welcome to the test world.", "aaaa", "The end."]


def said_room(line):
    return [f'You say, "{line[4:]}"'] if line.startswith("say ") else []


def start(app_dir, capture):
    server = q.LineServer(GREETING, said_room)
    q.use_server(app_dir, server.port)
    client = q.Client(app_dir)
    output = client.by_id("output")
    q.wait_for("the greeting shown", lambda: GREETING[-1] in client.text(output))
    capture.wait_for_utterance(GREETING[-1])
    return server, client, output, client.by_id("input")


def selection(node):
    if Atspi.Text.get_n_selections(node) == 0:
        return None
    span = Atspi.Text.get_selection(node, 0)
    return span.start_offset, span.end_offset


def find(client, term):
    client.keys("ctrl+f")
    client.find(name="Search Output or Command History")
    client.type(term)
    client.keys("Return")


def step(client, capture, key, expected):
    before = len(capture.utterances())
    client.keys(key)
    return q.wait_for(f"{key} to say {expected!r}",
                      lambda: expected in capture.utterances()[before:])


def test_output_matches_do_not_overlap_and_wrap_with_the_bell(app_dir):
    with q.SpeechCapture() as capture, q.BellWatcher() as bell:
        server, client, output, _ = start(app_dir, capture)
        try:
            client.focus(output)
            client.wait_focused(output)
            at = client.text(output).index("aaaa")
            # The caret is past the last match, so the first one is chosen and the bell rings.
            find(client, "aa")
            q.wait_for("the first match selected", lambda: selection(output) == (at, at + 2))
            capture.wait_for_utterance("aaaa")
            q.wait_for("the bell for the wrap", lambda: bell.bells() == 1)
            step(client, capture, "F3", "aaaa")
            q.wait_for("the second match", lambda: selection(output) == (at + 2, at + 4))
            assert bell.bells() == 1
            client.keys("F3")
            q.wait_for("back to the first match", lambda: selection(output) == (at, at + 2))
            q.wait_for("the bell for the wrap", lambda: bell.bells() == 2)
            client.keys("shift+F3")
            q.wait_for("round to the last match", lambda: selection(output) == (at + 2, at + 4))
            q.wait_for("the bell for the wrap", lambda: bell.bells() == 3)
            assert client.is_focused(output)
        finally:
            client.stop()
            server.stop()


def test_history_matches_from_the_live_position(app_dir):
    with q.SpeechCapture() as capture, q.BellWatcher() as bell:
        server, client, output, entry = start(app_dir, capture)
        try:
            for line in ("look aa", "north", "say aa"):
                client.focus(entry)
                client.type(line)
                q.wait_for(f"{line!r} typed", lambda: client.text(entry) == line)
                client.keys("Return")
                q.wait_for(f"{line!r} sent", lambda: line in server.lines())
            client.focus(entry)
            client.wait_focused(entry)
            q.pump(0.4)

            find(client, "zzz")
            capture.wait_for_utterance("No match found in command history.")
            step(client, capture, "F3", "No matches to go to.")

            # At the live position the newest match is chosen, without a bell.
            find(client, "aa")
            capture.wait_for_utterance("say aa")
            q.wait_for("the newest match in the input", lambda: client.text(entry) == "say aa")
            q.pump(0.5)
            assert client.text(entry) == "say aa"
            assert client.is_focused(entry)
            client.keys("Down")
            q.wait_for("the live position", lambda: client.text(entry) == "")
            step(client, capture, "shift+F3", "say aa")
            q.wait_for("the newest match again", lambda: client.text(entry) == "say aa")
            assert bell.bells() == 0

            client.keys("Down")
            q.wait_for("the live position", lambda: client.text(entry) == "")
            step(client, capture, "F3", "look aa")
            q.wait_for("the oldest match", lambda: client.text(entry) == "look aa")
            q.wait_for("the bell for the wrap", lambda: bell.bells() == 1)
        finally:
            client.stop()
            server.stop()


if __name__ == "__main__":
    q.run([
        test_output_matches_do_not_overlap_and_wrap_with_the_bell,
        test_history_matches_from_the_live_position,
    ])
