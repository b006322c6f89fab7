"""Living beside a screen reader on Linux: the reader's own speech is heard at once over the
client's, a reader that watches from the start sees the whole window, and landing on the output
pane, walking a list and pressing Alt alone give the reader something to say."""

import subprocess
import time

import quorinth_e2e as q
from gi.repository import Atspi


def reader_says(text):
    """What the screen reader does when a key is pressed: a message of its own, at the priority
    screen readers use, on its own connection to the speech service."""
    subprocess.run(["spd-say", "-N", "orca", "-P", "message", text], check=True, timeout=30)


def test_the_reader_is_heard_at_once_and_cuts_the_flood_short(app_dir):
    with q.World() as world, q.SpeechCapture(seconds_per_utterance=0.3) as capture:
        client, entry, output = q.start_on(world, app_dir)
        with client:
            q.submit(client, entry, output, "@flood 40")
            q.wait_shown(client, output, "Flood line 40 of 40.")
            capture.wait_for_utterance("Flood line 2 of 40.")
            asked = time.monotonic()
            reader_says("Output read only text")
            capture.wait_for_utterance("Output read only text")
            waited = time.monotonic() - asked
            print(f"FIGURE reader heard after {waited:.2f} s (one utterance takes 0.3 s)")
            assert waited < 1.5, waited

            # The lines waiting when the reader cut in are gone; new lines are spoken again.
            q.pump(2)
            assert "Flood line 40 of 40." not in capture.utterances()
            q.submit(client, entry, output, "say still here")
            heard = capture.wait_for_utterance('You say, "still here"')
            assert heard.index('You say, "still here"') > heard.index("Output read only text")
            q.close_connected(client)


def test_a_reader_watching_from_the_start_hears_of_every_control(app_dir):
    added = []

    def on_added(event):
        added.append(event.any_data)

    listener = Atspi.EventListener.new(on_added)
    listener.register("object:children-changed:add")
    try:
        with q.World() as world, q.SpeechCapture():
            client, entry, output = q.start_on(world, app_dir)
            with client:
                frame = client.frame()
                for pane in (output, entry):
                    chain = []
                    node = pane.get_parent()
                    while node is not None and node != frame:
                        chain.append(node)
                        node = node.get_parent()
                    # Some container between the frame and the pane must have been reported
                    # added, or a reader that cached the window before never learns of it. On a
                    # busy machine the reports can still be on their way when the panes show.
                    q.wait_for(f"a container of {pane.get_name()} reported added",
                               lambda: any(node in added for node in chain), timeout=15)
                q.close_connected(client)
    finally:
        listener.deregister("object:children-changed:add")


def newest_line_start(text):
    return text.rstrip("\n").rfind("\n") + 1


def test_coming_to_the_output_puts_the_caret_on_the_newest_line(app_dir):
    with q.World() as world, q.SpeechCapture():
        client, entry, output = q.start_on(world, app_dir)
        with client:
            q.submit(client, entry, output, "say first")
            q.submit(client, entry, output, "say newest")
            client.settle_focus(entry)
            client.keys("Tab")
            client.wait_focused(output)
            text = client.text(output)
            assert text.endswith("\n")
            q.wait_for("the caret on the newest line",
                       lambda: client.caret(output) == newest_line_start(client.text(output)))

            Atspi.Text.set_caret_offset(output, 0)
            q.wait_for("the caret at the top", lambda: client.caret(output) == 0)
            client.keys("ctrl+End")
            q.wait_for("Control+End on the newest line",
                       lambda: client.caret(output) == newest_line_start(client.text(output)))
            q.close_connected(client)


def test_alt_alone_opens_the_menu_bar_and_alt_letters_stay_shortcuts(app_dir):
    with q.World() as world, q.SpeechCapture():
        client, entry, output = q.start_on(world, app_dir)
        with client:
            bar = client.find(Atspi.Role.MENU_BAR, showing=False)
            file_menu = q.wait_for("the File menu", lambda: next(
                (c for c in q._children(bar) if c.get_name() == "File"), None))
            client.settle_focus(entry)

            def file_open():
                return file_menu.get_state_set().contains(Atspi.StateType.SELECTED) or any(
                    c.get_state_set().contains(Atspi.StateType.SHOWING)
                    for c in q._children(file_menu))
            client.keys("Alt_L")
            q.wait_for("the File menu open", file_open)
            client.keys("Escape")
            client.keys("Escape")
            q.wait_for("the menu closed", lambda: not file_open())

            # Alt with a letter is the client's shortcut and leaves the menu bar alone.
            client.settle_focus(entry)
            client.keys("alt+f")
            picker = client.by_id("single_choice", showing=True)
            assert not file_open()
            client.click(client.find(Atspi.Role.PUSH_BUTTON, "Cancel",
                                     root=client.frame("Font Options")))
            client.wait_gone("single_choice")
            q.close_connected(client)


def test_a_message_box_reads_its_question_without_making_it_a_tab_stop(app_dir):
    with q.World() as world, q.SpeechCapture():
        client, entry, output = q.start_on(world, app_dir)
        with client:
            client.request_close()
            yes = client.find(Atspi.Role.PUSH_BUTTON, "Yes")
            question = client.find(Atspi.Role.LABEL,
                                   "Are you sure you would like to disconnect from Quorinth?")
            assert not question.get_state_set().contains(Atspi.StateType.FOCUSABLE)
            client.click(yes)
            assert client.wait_exit() == 0


if __name__ == "__main__":
    q.run([test_the_reader_is_heard_at_once_and_cuts_the_flood_short,
           test_a_reader_watching_from_the_start_hears_of_every_control,
           test_coming_to_the_output_puts_the_caret_on_the_newest_line,
           test_alt_alone_opens_the_menu_bar_and_alt_letters_stay_shortcuts,
           test_a_message_box_reads_its_question_without_making_it_a_tab_stop])
