"""Typing into the real client: local commands answer in the output pane and through speech,
the history keys walk what was typed."""

import quorinth_e2e as q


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


if __name__ == "__main__":
    q.run([
        test_a_local_command_is_shown_and_then_spoken,
        test_up_keeps_unsent_text_as_the_newest_entry_and_walks_back,
    ])
