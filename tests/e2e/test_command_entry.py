"""Typing into the real client: local commands answer in the output pane and through speech,
the history keys walk what was typed."""

import quorinth_e2e as q
from gi.repository import Atspi

GREETING = ["Welcome to the test world."]


def _start(app_dir, capture):
    app_dir.restart_marker("Default")
    client = q.Client(app_dir)
    entry = client.by_id("input")
    output = client.by_id("output")
    q.wait_for("the window to finish loading", lambda: app_dir.exists("settings.json"))
    return client, entry, output


def test_a_local_command_is_shown_and_then_spoken(app_dir):
    with q.SpeechCapture() as capture:
        client, entry, output = _start(app_dir, capture)
        with client:
            client.type_text(entry, "port")
            q.wait_for("the command typed", lambda: client.text(entry) == "port")
            client.keys("Return")
            answer = "You haven't connected to any port yet."
            q.wait_for("the answer in the output pane", lambda: answer in client.text(output))
            capture.wait_for_utterance(answer)
            assert client.text(entry) == ""


def test_up_keeps_unsent_text_as_the_newest_entry_and_walks_back(app_dir):
    with q.SpeechCapture():
        client, entry, output = _start(app_dir, None)
        with client:
            client.type_text(entry, "port")
            q.wait_for("the command typed", lambda: client.text(entry) == "port")
            client.keys("Return")
            q.wait_for("the input pane emptied", lambda: client.text(entry) == "")
            client.type_text(entry, "draft")
            q.wait_for("the draft typed", lambda: client.text(entry) == "draft")
            # Focusing the pane may count as coming back to the client, after which plain arrows
            # are ignored for a quarter of a second on purpose.
            q.pump(0.4)
            # The unsent draft becomes the newest entry, so the first Up shows it again.
            client.keys("Up")
            client.keys("Up")
            q.wait_for("the recalled line", lambda: client.text(entry) == "port")
            client.keys("Down")
            q.wait_for("the unsent draft back", lambda: client.text(entry) == "draft")
            client.keys("Down")
            q.wait_for("the live position, empty", lambda: client.text(entry) == "")


class Connected:
    """The client on a line server that records every line it receives."""

    def __init__(self, app_dir):
        self.server = q.LineServer(GREETING)
        q.use_server(app_dir, self.server.port)
        self.client = q.Client(app_dir)
        self.entry = self.client.by_id("input")
        self.output = self.client.by_id("output")
        q.wait_for("the greeting", lambda: GREETING[0] in self.client.text(self.output))
        self.client.settle_focus(self.entry)

    def close(self):
        self.client.stop()
        self.server.stop()

    def received(self, count):
        return q.wait_for(f"{count} lines at the server",
                          lambda: (lambda got: got if len(got) >= count else None)(
                              self.server.lines()))

    def send(self, line):
        before = len(self.server.lines())
        self.client.type(line)
        q.wait_for(f"{line!r} typed", lambda: self.client.text(self.entry) == line)
        self.client.keys("Return")
        assert self.received(before + 1)[-1] == line

    def nothing_more_sent(self, count):
        q.pump(0.6)
        assert len(self.server.lines()) == count, self.server.lines()[count:]


def test_enter_on_an_empty_pane_sends_each_time_and_alt_number_resends_by_age(app_dir):
    s = Connected(app_dir)
    try:
        s.client.keys("Return")
        s.client.keys("Return")
        # Each press sends CR LF alone.
        assert s.received(2) == ["", ""]
        s.send("say alpha")
        s.send("say beta")
        # The two presses recorded one empty entry: history "", alpha, beta has no fourth.
        s.client.keys("alt+4")
        s.nothing_more_sent(4)
        # Alt+2 sends the second newest and records it, so a second Alt+2 sends the other.
        s.client.keys("alt+2")
        assert s.received(5)[-1] == "say alpha"
        s.client.keys("alt+2")
        assert s.received(6)[-1] == "say beta"
        s.nothing_more_sent(6)
    finally:
        s.close()


def test_a_pasted_block_stops_at_a_local_command_and_drops_the_rest(app_dir):
    s = Connected(app_dir)
    try:
        # A paste lands in the pane as one insertion; Enter then takes its lines in order.
        Atspi.EditableText.insert_text(s.entry, 0, "say one\nport\nsay three", -1)
        q.wait_for("the block pasted", lambda: "port" in s.client.text(s.entry))
        s.client.keys("Return")
        assert s.received(1) == ["say one"]
        q.wait_for("the port announced", lambda: "You're currently connected using port "
                   f"{s.server.port}." in s.client.text(s.output))
        q.wait_for("the input pane emptied", lambda: s.client.text(s.entry) == "")
        s.nothing_more_sent(1)
    finally:
        s.close()


def test_ctrl_page_up_pages_back_ten_entries_at_a_time(app_dir):
    s = Connected(app_dir)
    try:
        for n in range(25):
            s.send(f"say {n}")
        shown = []
        for _ in range(3):
            before = s.client.text(s.entry)
            s.client.keys("ctrl+Prior")
            q.wait_for("the page shown", lambda: s.client.text(s.entry) != before)
            shown.append(s.client.text(s.entry))
        assert shown == ["say 15", "say 5", "say 0"]
    finally:
        s.close()


if __name__ == "__main__":
    q.run([
        test_a_local_command_is_shown_and_then_spoken,
        test_up_keeps_unsent_text_as_the_newest_entry_and_walks_back,
        test_enter_on_an_empty_pane_sends_each_time_and_alt_number_resends_by_age,
        test_a_pasted_block_stops_at_a_local_command_and_drops_the_rest,
        test_ctrl_page_up_pages_back_ten_entries_at_a_time,
    ])
