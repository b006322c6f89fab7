"""The keyboard of the real client: switching panes with Tab, typing from the output pane, where
the input pane stands when the window comes back, the speech gag, and every frame key from both
panes, each heard through the real speech service."""

import os

import quorinth_e2e as q
from gi.repository import Atspi

PROBE = os.environ["QUORINTH_E2E_PROBE"]
GREETING = ["Welcome to the test world.", "A quiet room."]


def said_room(line):
    if line.startswith("say "):
        return [f'You say, "{line[4:]}"']
    return []


class Session:
    """A client connected to a line server on loopback, with its two panes."""

    def __init__(self, app_dir, capture, settings=None, reply=said_room):
        self.server = q.LineServer(GREETING, reply)
        q.use_server(app_dir, self.server.port, settings=settings)
        self.capture = capture
        self.client = q.Client(app_dir)
        self.input = self.client.by_id("input")
        self.output = self.client.by_id("output")
        q.wait_for("the greeting in the output pane",
                   lambda: GREETING[-1] in self.client.text(self.output))
        capture.wait_for_utterance(GREETING[-1])

    def close(self):
        self.client.stop()
        self.server.stop()

    def focus(self, pane):
        self.client.settle_focus(pane)

    def send(self, line):
        self.focus(self.input)
        self.client.type(line)
        q.wait_for(f"{line!r} typed", lambda: self.client.text(self.input) == line)
        self.client.keys("Return")
        q.wait_for(f"{line!r} at the server", lambda: line in self.server.lines())

    def press(self, key, expected):
        """Presses `key` and waits until the client says `expected` (a text, or a callable
        that accepts the utterance); answers what was said."""
        before = len(self.capture.utterances())
        self.client.keys(key)
        accept = expected if callable(expected) else (lambda u: u == expected)
        try:
            return q.wait_for(f"{key} to say {expected!r}", lambda: next(
                (u for u in self.capture.utterances()[before:] if accept(u)), None), timeout=15)
        except q.E2EFailure as failure:
            raise q.E2EFailure(f"{failure}; heard {self.capture.utterances()[before:]}")


def test_tab_switches_the_panes_speaks_and_puts_the_caret_at_the_ends(app_dir):
    with q.SpeechCapture() as capture:
        s = Session(app_dir, capture)
        try:
            s.focus(s.input)
            s.client.type("draft")
            q.wait_for("the draft typed", lambda: s.client.text(s.input) == "draft")
            s.press("Tab", "Output")
            q.wait_for("the output pane focused", lambda: s.client.is_focused(s.output))
            # On the newest line, not on the empty line after the last line end.
            text = s.client.text(s.output)
            assert s.client.caret(s.output) == text.rstrip("\n").rfind("\n") + 1
            s.press("Tab", "Input")
            q.wait_for("the input pane focused", lambda: s.client.is_focused(s.input))
            q.wait_for("the caret at the input's end", lambda: s.client.caret(s.input) == 5)
            # Tab never becomes a character.
            assert s.client.text(s.input) == "draft"
        finally:
            s.close()


def test_a_letter_typed_in_the_output_goes_to_the_input_and_ctrl_letter_stays(app_dir):
    with q.SpeechCapture() as capture:
        s = Session(app_dir, capture)
        try:
            s.focus(s.output)
            s.client.keys("k")
            q.wait_for("the letter in the input pane", lambda: s.client.text(s.input) == "k")
            assert s.client.is_focused(s.input)
            s.client.keys("l")
            q.wait_for("typing goes on there", lambda: s.client.text(s.input) == "kl")

            s.focus(s.output)
            s.client.keys("ctrl+a")
            q.wait_for("the output selected in place", lambda: q.Client.selected_text(
                s.output) == s.client.text(s.output))
            assert s.client.is_focused(s.output)
            assert s.client.text(s.input) == "kl"
        finally:
            s.close()


def _leave_and_come_back(client, while_away=None):
    """Another application takes the focus, then the player returns to the client."""
    other_dir = q.AppDir()
    other = q.Client(other_dir, exe=PROBE, args=["menu", "Elsewhere", "Anywhere"])
    try:
        entry = other.by_id("choice_input", showing=True)
        other.wait_focused(entry)
        if while_away:
            while_away()
            q.pump(0.5)
    finally:
        other.stop()
        other_dir.remove()
    client.activate()


def test_a_recalled_entry_is_left_for_the_live_position_when_the_window_comes_back(app_dir):
    with q.SpeechCapture() as capture:
        s = Session(app_dir, capture)
        try:
            s.send("look")
            s.focus(s.input)
            s.client.keys("Up")
            q.wait_for("the recalled entry", lambda: s.client.text(s.input) == "look")
            _leave_and_come_back(s.client)
            q.wait_for("the input pane focused again", lambda: s.client.is_focused(s.input))
            q.wait_for("the input emptied at the live position",
                       lambda: s.client.text(s.input) == "")
            # Live position: the next Up shows the newest entry again.
            q.pump(0.4)
            s.client.keys("Up")
            q.wait_for("the newest entry", lambda: s.client.text(s.input) == "look")
        finally:
            s.close()


def test_with_input_scrolling_on_the_recalled_entry_stays_when_the_window_comes_back(app_dir):
    with q.SpeechCapture() as capture:
        s = Session(app_dir, capture, settings={"input_scrolling": True})
        try:
            s.send("look")
            s.send("north")
            s.focus(s.input)
            s.client.keys("Up", "Up")
            q.wait_for("the older entry", lambda: s.client.text(s.input) == "look")
            _leave_and_come_back(s.client)
            q.wait_for("the input pane focused again", lambda: s.client.is_focused(s.input))
            q.pump(0.5)
            assert s.client.text(s.input) == "look"
            # Still parked on it: Down walks to the newer entry.
            s.client.keys("Down")
            q.wait_for("the newer entry", lambda: s.client.text(s.input) == "north")
        finally:
            s.close()


def test_coming_back_to_the_output_keeps_the_reading_place_unless_new_text_scrolls(app_dir):
    with q.SpeechCapture() as capture:
        s = Session(app_dir, capture)
        try:
            s.server.broadcast(*[f"Line {n} of the long story." for n in range(1, 121)])
            q.wait_for("the story shown", lambda: "Line 120 of" in s.client.text(s.output))
            s.focus(s.output)
            s.client.keys("ctrl+Home", "shift+ctrl+Right")
            q.wait_for("the first word selected", lambda: q.Client.selected_text(
                s.output).strip() == "Welcome")
            reading = Atspi.Text.get_selection(s.output, 0)
            place = (reading.start_offset, reading.end_offset)

            # Scroll lock holds the place even when text arrives while the player is away.
            s.press("Scroll_Lock", "Scroll lock enabled")
            _leave_and_come_back(s.client, while_away=lambda: s.server.broadcast("News 1."))
            q.wait_for("the news shown", lambda: "News 1." in s.client.text(s.output))
            q.wait_for("the output pane focused again", lambda: s.client.is_focused(s.output))
            q.pump(0.5)
            span = Atspi.Text.get_selection(s.output, 0)
            assert (span.start_offset, span.end_offset) == place

            # Without it, and with no selection to keep, the pane follows what arrived meanwhile
            # once the player is back.
            s.press("Scroll_Lock", "Scroll lock disabled")
            s.client.keys("ctrl+Home")
            q.wait_for("the caret at the top", lambda: s.client.caret(s.output) == 0)
            _leave_and_come_back(s.client, while_away=lambda: s.server.broadcast("News 2."))
            q.wait_for("the output pane focused again", lambda: s.client.is_focused(s.output))
            # Whether the focus or the scroll to the news comes back first, the caret ends at
            # the start of the newest line, which the screen reader reads, not on the empty end.
            q.wait_for("the caret at the news", lambda: "News 2." in s.client.text(
                s.output) and s.client.caret(s.output) == s.client.text(s.output).rfind(
                    "News 2."))
            q.pump(0.5)
            assert s.client.caret(s.output) == s.client.text(s.output).rfind("News 2.")
        finally:
            s.close()


def test_text_arriving_in_the_background_leaves_the_view_until_the_player_is_back(app_dir):
    """New text scrolls the pane to it while the player is in the client. Away from it, without
    no_focus the pane follows the news only once the window is active again; with it the view is
    not moved at all."""
    story = [f"Line {n} of the long story." for n in range(1, 121)]
    for no_focus in (False, True):
        with q.SpeechCapture() as capture:
            s = Session(app_dir, capture, settings={"no_focus": no_focus})
            try:
                s.server.broadcast(*story)
                q.wait_for("the story's end in view", lambda: q.Client.shows(s.output, story[-1]))
                s.focus(s.output)
                s.client.keys("ctrl+Home")
                q.wait_for("the view at the top",
                           lambda: q.Client.first_shown_offset(s.output) == 0)

                def news_arrives():
                    s.server.broadcast("News from afar.")
                    q.wait_for("the news shown",
                               lambda: "News from afar." in s.client.text(s.output))
                    q.pump(0.5)
                    assert q.Client.first_shown_offset(s.output) == 0, "moved while away"

                _leave_and_come_back(s.client, while_away=news_arrives)
                q.wait_for("the output pane focused again", lambda: s.client.is_focused(s.output))
                if no_focus:
                    q.pump(0.5)
                    assert q.Client.first_shown_offset(s.output) == 0, "moved with no_focus on"
                else:
                    q.wait_for("the news in view",
                               lambda: q.Client.shows(s.output, "News from afar."))
            finally:
                s.close()


def test_the_speech_gag_silences_server_text_but_not_its_own_announcements(app_dir):
    with q.SpeechCapture() as capture:
        s = Session(app_dir, capture)
        try:
            s.focus(s.input)
            s.press("F6", "Speech gag is now on")
            s.send("say hush")
            q.wait_for("the gagged line shown", lambda: 'You say, "hush"' in s.client.text(
                s.output))
            s.focus(s.output)
            s.press("F6", "Speech gag is now off")
            s.send("say loud")
            capture.wait_for_utterance('You say, "loud"')
            # Speech keeps the order of the output pane, so the gagged line would have come
            # before the announcement that lifted the gag.
            assert 'You say, "hush"' not in capture.utterances()
        finally:
            s.close()


def _gone(node):
    try:
        return not node.get_state_set().contains(Atspi.StateType.SHOWING)
    except Exception:  # the window and its accessible are gone
        return True


def starts(prefix):
    return lambda utterance: utterance.startswith(prefix)


def test_every_frame_key_works_from_both_panes(app_dir):
    with q.SpeechCapture() as capture:
        s = Session(app_dir, capture, settings={"sound_volume": 0.5})
        try:
            s.send("look")
            for round, pane in enumerate((s.input, s.output)):
                first = round == 0
                where = pane.get_name()

                def on(key, expected):
                    s.focus(pane)
                    return s.press(key, expected)

                on("F3", "No matches to go to.")
                on("shift+F3", "No matches to go to.")
                on("F5", "Roundtime sound is now " + ("off" if first else "on"))
                on("F6", "Speech gag is now " + ("on" if first else "off"))
                on("F7", starts("Faster screen reader support is now " +
                                ("on." if first else "off.")))
                on("F9", "Sound is now 40%")
                on("F10", "Sound is now 50%")
                # The output history counts server lines from the newest, on the main row and on
                # the keypad; the pause keeps a repeated digit from counting as a double press.
                q.pump(0.5)
                on("ctrl+1", GREETING[-1])
                on("ctrl+KP_2", GREETING[-2])
                on("F11", "Sound is now " + ("off" if first else "on"))
                on("F12", "Social sounds are now " + ("off" if first else "on"))
                on("shift+F1", "Commands will " + ("no longer" if first else "now") +
                   " show up in the output window.")
                on("shift+F2", "Blank lines in the output window are now " +
                   ("hidden" if first else "shown"))
                on("Scroll_Lock", "Scroll lock " + ("enabled" if first else "disabled"))
                on("alt+t", starts("Current time is "))
                on("alt+o", starts("Number of lines in the output window: "))
                on("ctrl+shift+o", starts("Output window size: "))
                on("ctrl+m", lambda u: u.startswith("Memory usage: ") or u.startswith("RSS: "))
                on("ctrl+shift+b", "Battery status is not supported on this platform.")
                on("alt+b", starts("Sound buffer size is now a more safe 512." if first
                                   else "The sound buffer size is now 128."))
                on("alt+c", "Copied " + ("input" if first else "output") +
                   " buffer to clipboard.")
                on("alt+r", "Reloaded last command to input.")
                q.wait_for("the last command in the input pane",
                           lambda: s.client.text(s.input) == "look")
                s.client.focus(s.input)
                s.client.keys("ctrl+a", "BackSpace")

                # Re-sending by number, from the main row and the keypad.
                sent = s.server.lines().count("look")
                s.focus(pane)
                s.client.keys("alt+1")
                q.wait_for(f"Alt+1 in the {where} pane re-sends",
                           lambda: s.server.lines().count("look") == sent + 1)
                s.focus(pane)
                s.client.keys("alt+KP_1")
                q.wait_for(f"Alt+keypad 1 in the {where} pane re-sends",
                           lambda: s.server.lines().count("look") == sent + 2)

                # The find dialog opens over the pane and goes away with Escape.
                s.focus(pane)
                s.client.keys("ctrl+f")
                dialog = s.client.find(name="Search Output or Command History")
                s.client.keys("Escape")
                q.wait_for("the find dialog closed", lambda: _gone(dialog))

                on("ctrl+shift+alt+c", "Output cleared")
                q.wait_for("the output pane cleared",
                           lambda: s.client.text(s.output).strip() == "Output cleared")

            # The session name: a new name retitles the window at once.
            s.focus(s.output)
            s.client.keys("alt+n")
            ask = s.client.find(name="Save Session")
            s.client.type("Home")
            s.client.keys("Return")
            s.client.find(name="Your session name is now Home.")
            s.client.keys("Return")
            s.client.frame("Home Test")
            assert ask is not None
        finally:
            s.close()


if __name__ == "__main__":
    q.run([
        test_tab_switches_the_panes_speaks_and_puts_the_caret_at_the_ends,
        test_a_letter_typed_in_the_output_goes_to_the_input_and_ctrl_letter_stays,
        test_a_recalled_entry_is_left_for_the_live_position_when_the_window_comes_back,
        test_with_input_scrolling_on_the_recalled_entry_stays_when_the_window_comes_back,
        test_coming_back_to_the_output_keeps_the_reading_place_unless_new_text_scrolls,
        test_text_arriving_in_the_background_leaves_the_view_until_the_player_is_back,
        test_the_speech_gag_silences_server_text_but_not_its_own_announcements,
        test_every_frame_key_works_from_both_panes,
    ])
