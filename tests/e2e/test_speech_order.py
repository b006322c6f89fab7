"""What the real client says, heard through speech-dispatcher's capture module, against what
its output pane shows: server lines in order and only once shown, an announcement in its place
among server text, silence in do-not-disturb, and one utterance per update in fast-reader
mode."""

import quorinth_e2e as q

DND_ON = "DND mode is now on. Speech (if any) and sounds will be muted."
DND_OFF = "DND mode is now off."


def test_server_lines_are_spoken_in_order_and_never_before_they_are_shown(app_dir):
    lines = [f"Flood line {i} of 20." for i in range(1, 21)]
    with q.World("--silent", guest=False) as world, q.SpeechCapture() as capture:
        client, entry, output = q.start_on(world, app_dir)
        with client:
            q.submit(client, entry, output, "@flood 20")

            def heard_all_and_shown():
                heard = capture.utterances()  # before the pane, so nothing shown later counts
                shown = client.text(output)
                early = [said for said in heard if said not in shown]
                assert not early, f"spoken before shown: {early}"
                return heard if lines[-1] in heard else None
            heard = q.wait_for("every flood line spoken", heard_all_and_shown)
            assert heard == lines


def test_an_announcement_and_server_text_of_one_turn_are_spoken_in_the_order_shown(app_dir):
    with q.World("--silent", guest=False) as world, q.SpeechCapture() as capture:
        client, entry, output = q.start_on(world, app_dir)
        with client:
            q.submit(client, entry, output, "@gated @reads 3")
            world.wait_line("@gated @reads 3")
            client.type_text(entry, "port")
            q.wait_for("port typed", lambda: client.text(entry) == "port")
            # The server's reads and the Enter that asks for the port reach the client while
            # its interface thread is held, so both are handled in one turn of the event loop
            # and shown in one update; the toolkit takes the key first.
            with client.interface_thread_held():
                client.keys("Return")
                world.open_gate()
                client.wait_all_read()
            answer = f"You're currently connected using port {world.tls}."
            reads = [f"Read {i} of 3." for i in range(1, 4)]
            q.wait_shown(client, output, answer)
            # Under load the reads can be shown a turn after the answer; the pane then shows
            # both only once the last read is there.
            text = q.wait_shown(client, output, reads[-1])
            heard = capture.wait_for_utterances(4)
            shown_order = sorted(reads + [answer], key=text.index)
            assert heard == shown_order, (heard, shown_order)


def test_do_not_disturb_silences_output_and_announcements_alike(app_dir):
    with q.World("--silent", guest=False) as world, q.SpeechCapture() as capture:
        client, entry, output = q.start_on(world, app_dir)
        with client:
            q.submit(client, entry, output, "dnd")
            capture.wait_for_utterance(DND_ON)
            q.submit(client, entry, output, "@flood 3")
            q.wait_shown(client, output, "Flood line 3 of 3.")
            q.submit(client, entry, output, "port")
            q.wait_shown(client, output, "You're currently connected using port")
            q.submit(client, entry, output, "dnd")
            q.submit(client, entry, output, "@flood 2")
            heard = capture.wait_for_utterance("Flood line 2 of 2.")
            assert heard == [DND_ON, DND_OFF, "Flood line 1 of 2.", "Flood line 2 of 2."]


def test_fast_reader_mode_speaks_one_update_as_one_utterance(app_dir):
    lines = [f"Flood line {i} of 5." for i in range(1, 6)]
    with q.World("--silent", guest=False) as world, q.SpeechCapture() as capture:
        client, entry, output = q.start_on(world, app_dir, fast_reader=True)
        with client:
            q.submit(client, entry, output, "@flood 5")
            q.wait_shown(client, output, lines[-1])
            assert capture.wait_for_utterances(1) == ["\n".join(lines)]


def test_the_output_history_keys_follow_the_markers(app_dir):
    with q.World("--silent", guest=False) as world, q.SpeechCapture() as capture:
        client, entry, output = q.start_on(world, app_dir)
        with client:
            q.submit(client, entry, output, "@gag")
            q.wait_shown(client, output, "Shown and spoken.")
            capture.wait_for_utterance("Shown and spoken.")
            before = len(capture.utterances())
            client.focus(entry)
            client.wait_focused(entry)
            q.pump(0.5)
            client.keys("ctrl+1")
            q.wait_for("the newest line", lambda: capture.utterances()[before:] == [
                "Shown and spoken."])
            # The voice-gagged line is second and is read without its marker: the key is how
            # the player hears it at all. The line that was never shown is not in the history,
            # so the third is missing.
            client.keys("ctrl+2", "ctrl+3")
            q.wait_for("the history's end", lambda: capture.utterances()[before:] == [
                "Shown and spoken.", "Shown but not spoken", "Not enough items in output history."])


if __name__ == "__main__":
    q.run([
        test_server_lines_are_spoken_in_order_and_never_before_they_are_shown,
        test_an_announcement_and_server_text_of_one_turn_are_spoken_in_the_order_shown,
        test_do_not_disturb_silences_output_and_announcements_alike,
        test_fast_reader_mode_speaks_one_update_as_one_utterance,
        test_the_output_history_keys_follow_the_markers,
    ])
