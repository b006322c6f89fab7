"""Server-fed message buffers in the real client: their lines stay out of the output pane, and
the buffer keys and commands of both panes read them aloud through the real speech service."""

import quorinth_e2e as q

GREETING = ["Welcome to the test world."]


class Session:
    def __init__(self, app_dir, capture, enable):
        self.capture = capture
        self.server = q.LineServer(GREETING + (["#$#EnableBuffers"] if enable else []))
        # Without time stamps the readouts are the same on every run.
        q.use_server(app_dir, self.server.port, settings={"log_timestamp": False})
        self.client = q.Client(app_dir)
        self.entry = self.client.by_id("input")
        self.output = self.client.by_id("output")
        q.wait_for("the greeting", lambda: GREETING[0] in self.client.text(self.output))
        capture.wait_for_utterance(GREETING[0])

    def close(self):
        self.client.stop()
        self.server.stop()

    def focus(self, pane):
        self.client.settle_focus(pane)

    def says(self, key, expected):
        before = len(self.capture.utterances())
        self.client.keys(key)
        heard = q.wait_for(f"{key} to say {expected!r}",
                           lambda: self.capture.utterances()[before:], timeout=15)
        assert heard[0] == expected, heard


def test_buffer_lines_are_read_with_the_keys_of_both_panes_and_never_shown(app_dir):
    with q.SpeechCapture() as capture:
        s = Session(app_dir, capture, enable=True)
        try:
            s.server.broadcast("#$#Buffers | Chat | Someone says, hi | there",
                               "#$#Buffers | Chat | Another says, bye",
                               "#$#Buffers | Tells | psst", "After the buffers.")
            q.wait_for("the plain line", lambda: "After the buffers." in s.client.text(s.output))
            shown = s.client.text(s.output)
            assert "says" not in shown and "psst" not in shown and "#$#" not in shown

            s.focus(s.entry)
            s.says("alt+Up", "Top: Someone says, hi | there - [1/2]")
            s.says("alt+period", "Bottom: Another says, bye - [2/2]")
            s.says("ctrl+b", "Current buffer: Chat")
            s.says("ctrl+alt+l", "Chat and Tells. - Total: 2")
            s.says("alt+Right", "Tells")
            assert s.client.text(s.entry) == "", "no key reached the input pane"

            s.focus(s.output)
            s.says("alt+Down", "Bottom: psst - [1/1]")
            s.says("shift+ctrl+alt+l", "Messages in the Tells buffer: 1")

            s.focus(s.entry)
            s.client.type("sbuf cha")
            s.says("Return", "Another says, bye - 2/2")
            s.client.type("bsearch says")
            s.says("Return", "Matches copied to clipboard.")
            s.says("alt+BackSpace", "Current buffer is now Tells")
        finally:
            s.close()


def test_without_buffers_allowed_the_keys_are_left_to_the_panes(app_dir):
    with q.SpeechCapture() as capture:
        s = Session(app_dir, capture, enable=False)
        try:
            s.server.broadcast("#$#Buffers | Chat | hello", "After the buffer.")
            q.wait_for("the plain line", lambda: "After the buffer." in s.client.text(s.output))
            assert "hello" not in s.client.text(s.output), "filled even when not allowed"
            s.focus(s.entry)
            before = len(capture.utterances())
            s.client.keys("ctrl+b", "alt+Up")
            q.pump(1.0)
            assert capture.utterances()[before:] == []
        finally:
            s.close()


if __name__ == "__main__":
    q.run([
        test_buffer_lines_are_read_with_the_keys_of_both_panes_and_never_shown,
        test_without_buffers_allowed_the_keys_are_left_to_the_panes,
    ])
