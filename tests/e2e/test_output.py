"""What the real client does with server text on its way to the output pane: reads handed over
in bounded portions, a burst shown in one update, the marker, blank-line and tab rules, long
lines appended in pieces, the reader's selection left alone, and the oldest lines leaving a pane
past its limit. Server text comes from the
demo world's "@" script commands; what a screen reader would meet is read through the
accessibility tree, what the client says through speech-dispatcher."""

import glob
import os

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

import quorinth_e2e as q  # noqa: E402


def test_reads_queued_at_once_are_handled_a_hundred_at_a_time(app_dir):
    with q.World("--silent", guest=False) as world, q.SpeechCapture():
        client, entry, output = q.start_on(world, app_dir)
        with client:
            q.submit(client, entry, output, "@gated @reads 250")
            world.wait_line("@gated @reads 250")
            q.deliver_held(client, world)
            text = q.wait_shown(client, output, "Read 250 of 250.\n")
            expected = "".join(f"Read {i} of 250.\n" for i in range(1, 251))
            assert expected in text
            q.close_connected(client)
            # The world says nothing unasked, so these are the gated reads alone: each of its
            # writes is one TLS record and so one read, and three drains carried them.
            profile = client.profile()
            assert profile["ui.queue_network_messages"][:2] == (250, 250), profile
            assert profile["ui.drain_network_messages"][:2] == (3, 250), profile


def test_ten_reads_arriving_together_make_one_update_and_one_hand_over_to_speech(app_dir):
    with q.World("--silent", guest=False) as world, q.SpeechCapture() as capture:
        client, entry, output = q.start_on(world, app_dir)
        with client:
            q.submit(client, entry, output, "@gated @reads 10")
            world.wait_line("@gated @reads 10")
            lines = [f"Read {i} of 10." for i in range(1, 11)]
            q.deliver_held(client, world)
            q.wait_shown(client, output, lines[-1])
            assert capture.wait_for_utterance(lines[-1]) == lines
            q.close_connected(client)
            profile = client.profile()
            # The typed command's echo is the other update of the pane.
            assert profile["output.update_box"].calls == 2, profile
            shown = "".join(line + "\n" for line in lines)
            appended = profile["output.append_text"]
            assert (appended.calls, appended.last_extra) == (2, f"chars={len(shown)}"), profile
            assert profile["speech.speak_output_chunks"][:2] == (1, 10), profile


def test_markers_tabs_and_blank_lines_decide_what_is_shown_and_spoken(app_dir):
    gagged = ["Shown but not spoken", "Neither shown nor spoken",
              "Shown whole_GAGVOICE but not spoken.",
              "_GAGALL begins this line, shown whole but not spoken."]
    with q.World("--silent", guest=False) as world, q.SpeechCapture() as capture:
        client, entry, output = q.start_on(world, app_dir)
        with client:
            for command in ("@inline-gags", "@gag", "@tab", "@blank"):
                q.submit(client, entry, output, command)
            text = q.wait_shown(client, output, "After the blank lines.\n")
            heard = capture.wait_for_utterance("After the blank lines.")
            assert ("@inline-gags\nShown whole_GAGVOICE but not spoken.\n"
                    "_GAGALL begins this line, shown whole but not spoken.\n") in text, text
            assert "@gag\nShown but not spoken\nShown and spoken.\n" in text, text
            assert "Neither" not in text and "| GAG" not in text
            assert "@tab\na   b\n" in text
            assert "Before the blank lines.\n\n   \nAfter the blank lines.\n" in text
            assert "Shown and spoken." in heard and "a\tb" in heard
            assert not [said for said in heard for line in gagged if line in said], heard

    with q.World("--silent", guest=False) as world, q.SpeechCapture():
        client, entry, output = q.start_on(world, app_dir, blanklines_status=False)
        with client:
            q.submit(client, entry, output, "@blank")
            text = q.wait_shown(client, output, "After the blank lines.\n")
            assert "Before the blank lines.\nAfter the blank lines.\n" in text, text


def test_a_fifty_thousand_character_line_is_shown_in_pieces_a_budget_at_a_time(app_dir):
    with q.World("--silent", guest=False) as world, q.SpeechCapture():
        client, entry, output = q.start_on(world, app_dir)
        with client:
            q.submit(client, entry, output, "@long 50000")
            q.wait_for("the long line shown",
                       lambda: client.text_tail(output, 20).endswith("56789\n"))
            text = client.text(output)
            shown = text[text.rindex("@long 50000\n") + len("@long 50000\n"):]
            # Digits offer no place to wrap: the text layout would shape the rest of the run
            # again for every line it wraps, so the run is shown in lines of at most 1 KiB.
            pieces = shown.splitlines()
            assert "".join(pieces) == "0123456789" * 5000
            assert max(len(piece) for piece in pieces) == 1024, [len(p) for p in pieces]
            q.close_connected(client)
            profile = client.profile()
            # The echo, then the line in two updates of the flush budget (32 KiB) at most.
            assert profile["output.freeze"].calls == 3, profile


def test_new_output_keeps_the_text_the_reader_selected(app_dir):
    with q.World("--silent", guest=False) as world, q.SpeechCapture():
        client, entry, output = q.start_on(world, app_dir)
        with client:
            q.submit(client, entry, output, "@flood 5")
            text = q.wait_shown(client, output, "Flood line 5 of 5.\n")
            start_at = text.index("Flood line 2 of 5.")
            end_at = start_at + len("Flood line 2 of 5.")
            # The pane holds no selection yet, so a new one is added rather than changed.
            assert Atspi.Text.add_selection(output, start_at, end_at)
            q.wait_for("the selection made",
                       lambda: client.selected_text(output) == "Flood line 2 of 5.")
            q.submit(client, entry, output, "@flood 3")
            q.wait_shown(client, output, "Flood line 3 of 3.\n")
            span = Atspi.Text.get_selection(output, 0)
            assert (span.start_offset, span.end_offset) == (start_at, end_at)
            assert client.selected_text(output) == "Flood line 2 of 5."


def test_a_screen_reader_hears_each_update_as_one_insertion_of_just_the_new_text(app_dir):
    with q.World("--silent", guest=False) as world, q.SpeechCapture():
        client, entry, output = q.start_on(world, app_dir)
        with client:
            q.submit(client, entry, output, "@colors")
            q.wait_shown(client, output, "Colour 37\n")
            events = []

            def heard(event):
                if event.source == output:
                    events.append((event.type, event.detail1, event.detail2,
                                   event.any_data))

            listener = Atspi.EventListener.new(heard)
            listener.register("object:text-changed")
            try:
                q.submit(client, entry, output, "@colors")
                q.wait_for("the second colours shown",
                           lambda: client.text(output).count("Colour 37\n") == 2)
                q.pump(0.5)
            finally:
                listener.deregister("object:text-changed")
            # Earlier text is never taken out and put back, and the colours arrive whole.
            assert not [e for e in events if "delete" in e[0]], events
            inserted = "".join(e[3] for e in events if "insert" in e[0])
            assert "".join(f"Colour {30 + i}\n" for i in range(1, 8)) in inserted, inserted
            assert "Welcome" not in inserted


def send(client, entry, line):
    client.type_text(entry, line)
    q.wait_for(f"{line!r} typed", lambda: client.text(entry) == line)
    client.keys("Return")
    q.wait_for(f"{line!r} sent", lambda: client.text(entry) == "")


def test_past_its_line_limit_the_pane_drops_its_oldest_lines_but_keeps_the_selection(app_dir):
    with q.World("--silent", guest=False) as world, q.SpeechCapture():
        client, entry, output = q.start_on(world, app_dir, output_scrollback_lines=1000)
        with client:
            # Not q.submit: the echo it waits for leaves the pane with the oldest lines.
            send(client, entry, "@flood 2500")
            text = q.wait_shown(client, output, "Flood line 2500 of 2500.\n")
            assert text.count("\n") <= 1000, text.count("\n")
            assert "Flood line 1 of 2500." not in text
            assert text.startswith("Flood line "), text[:80]

            chosen = "Flood line 2450 of 2500."
            start_at = text.index(chosen)
            assert Atspi.Text.add_selection(output, start_at, start_at + len(chosen))
            q.wait_for("the selection made", lambda: client.selected_text(output) == chosen)
            send(client, entry, "@flood 300")
            text = q.wait_shown(client, output, "Flood line 300 of 300.\n")
            # Another step was cut, and the selection stayed on its text.
            assert text.index(chosen) < start_at
            assert client.selected_text(output) == chosen
            span = Atspi.Text.get_selection(output, 0)
            assert span.start_offset == text.index(chosen)

            # The session log still holds every line.
            def logged():
                return "".join(open(path, encoding="utf-8").read() for path in
                               glob.glob(os.path.join(app_dir.path, "logs", "**", "*.txt"),
                                         recursive=True))
            wanted = [f"Flood line {n} of 2500." for n in range(1, 2501)]
            wanted += [f"Flood line {n} of 300." for n in range(1, 301)]
            log = q.wait_for("the last line logged",
                             lambda: "Flood line 300 of 300." in logged() and logged())
            # Each logged line may carry a time stamp after a tab.
            logged_lines = {line.split("\t")[0] for line in log.splitlines()}
            missing = [line for line in wanted if line not in logged_lines]
            assert missing == [], (len(missing), missing[:3])


if __name__ == "__main__":
    q.run([
        test_reads_queued_at_once_are_handled_a_hundred_at_a_time,
        test_ten_reads_arriving_together_make_one_update_and_one_hand_over_to_speech,
        test_markers_tabs_and_blank_lines_decide_what_is_shown_and_spoken,
        test_a_fifty_thousand_character_line_is_shown_in_pieces_a_budget_at_a_time,
        test_new_output_keeps_the_text_the_reader_selected,
        test_a_screen_reader_hears_each_update_as_one_insertion_of_just_the_new_text,
        test_past_its_line_limit_the_pane_drops_its_oldest_lines_but_keeps_the_selection,
    ])
