"""The type-to-choose menu on its own (through ui_probe), read through the accessibility tree
and answered with the keyboard: what it says, how it narrows, and that a worker thread gets the
same answer as the interface thread."""

import os

import quorinth_e2e as q
from gi.repository import Atspi

PROBE = os.environ["QUORINTH_E2E_PROBE"]
PROMPT = "[Type a line of input, cancel with '@abort' or 'A']"
NO_MATCH = "No matching option. Type at least 3 letters (prefix or fuzzy)."


def start(app_dir, *args):
    client = q.Client(app_dir, exe=PROBE, args=["menu", *args])
    entry = client.by_id("choice_input", showing=True)
    client.wait_focused(entry)
    return client, client.by_id("choice_list", showing=True), entry


def said(client):
    return [line[5:] for line in client.stdout().splitlines() if line.startswith("SAY: ")]


def result(client):
    """The menu's answer once the probe has printed it."""
    line = q.wait_for("the menu's answer", lambda: next(
        (l for l in client.stdout().splitlines() if l.startswith("RESULT: ")), None))
    return line[len("RESULT: "):]


def focused_rows(list_node):
    return [child.get_name() for child in q._children(list_node)
            if child.get_role() in (Atspi.Role.TABLE_CELL, Atspi.Role.LIST_ITEM)
            and child.get_state_set().contains(Atspi.StateType.FOCUSED)]


def answer(client, text):
    if text:
        client.type(text)
    client.keys("Return")


def test_opening_reads_the_options_then_narrowing_reads_the_matches(app_dir):
    client, choices, entry = start(app_dir, "North Gate", "North Road", "South Gate")
    with client:
        assert said(client) == ["[1]: North Gate", "[2]: North Road", "[3]: South Gate", PROMPT]
        assert "SOUND: Sounds/Misc/Prompt.ogg" in client.stdout()
        assert client.controls(client.frame(PROMPT)) == {
            ("table", "Options"), ("text", "Choice"), ("push button", "OK"),
            ("push button", "Cancel")}

        answer(client, "nor")
        q.wait_for("the narrowed list", lambda: client.rows(choices) == [
            "[1]: North Gate", "[2]: North Road"])
        assert client.text(entry) == ""
        assert said(client)[4:] == ["2 matches.", "[1]: North Gate", "[2]: North Road", PROMPT]

        # Control alone stops speech; nothing else happens.
        client.keys("Control_L")
        q.wait_for("speech interrupted", lambda: "INTERRUPT" in client.stdout())

        answer(client, "north r")
        assert result(client) == "North Road | 2"
        assert client.wait_exit() == 0


def test_wrong_input_is_answered_and_selected_for_retyping_until_cancelled(app_dir):
    client, choices, entry = start(app_dir, "--prompt", "Pick one:", "apple", "maple")
    with client:
        # After each refusal the line is selected, so typing replaces it.
        for typed, message in (("ap", NO_MATCH), ("9", "Invalid option number 9."),
                               ("0", "Invalid option number 0.")):
            answer(client, typed)
            q.wait_for(f"the answer to {typed!r}", lambda: said(client)[-1] == message)
            q.wait_for("the line selected", lambda: client.selected_text(entry) == typed)
        assert client.rows(choices) == ["[1]: apple", "[2]: maple"]
        answer(client, "A")
        assert result(client) == "none"
        assert client.stdout().splitlines()[-2] == "SOUND: Sounds/Misc/Cancel.ogg"


def test_arrows_walk_the_list_without_wrapping_and_typing_there_goes_to_the_line(app_dir):
    client, choices, entry = start(app_dir, "--quiet", "one", "two", "three")
    with client:
        assert said(client) == [PROMPT]
        client.keys("Up")
        q.wait_for("the list focused", lambda: choices.get_state_set().contains(
            Atspi.StateType.FOCUSED))
        assert client.selected_rows(choices) == ["[1]: one"]
        # Each move is followed by the screen reader: the row it reports as focused is the row
        # Enter would pick.
        for key, row in (("Down", "[2]: two"), ("Down", "[3]: three"), ("Down", "[3]: three"),
                         ("Up", "[2]: two")):
            client.keys(key)
            q.wait_for(f"{row} selected and focused", lambda: client.selected_rows(choices) ==
                       focused_rows(choices) == [row])

        client.type("xy")
        client.wait_focused(entry)
        assert client.text(entry) == "xy"
        client.keys("Down")
        q.wait_for("the last row again", lambda: client.selected_rows(choices) == ["[3]: three"])
        client.keys("BackSpace")
        client.wait_focused(entry)
        assert client.text(entry) == "x"
        client.keys("Down")
        client.type("z")
        q.wait_for("the letter added at the caret", lambda: client.text(entry) == "xz")
        client.keys("BackSpace", "BackSpace")
        # An empty line takes the row the list shows.
        answer(client, "")
        assert result(client) == "three | 3"


def test_a_worker_thread_gets_the_same_answer_as_the_interface_thread(app_dir):
    answers = []
    for mode in ([], ["--worker"]):
        client, choices, _ = start(app_dir, *mode, "A sword", "B sword", "Shield")
        with client:
            answer(client, "swo")
            q.wait_for("the narrowed list",
                       lambda: client.rows(choices) == ["[1]: B sword", "[2]: A sword"])
            answer(client, "2")
            answers.append(result(client))
            assert client.wait_exit() == 0
            assert ("WORKER" in client.stdout()) == bool(mode)
    assert answers == ["A sword | 1", "A sword | 1"]


def test_escape_and_the_close_box_cancel_without_a_sound(app_dir):
    for close in ("escape", "close box"):
        client, _, _ = start(app_dir, "one", "two")
        with client:
            if close == "escape":
                client.keys("Escape")
            else:
                client.request_close()
            assert result(client) == "none"
            assert "Cancel.ogg" not in client.stdout()
            assert client.wait_exit() == 0


def test_the_log_in_line_dialog_allows_ok_only_for_acceptable_text(app_dir):
    client = q.Client(app_dir, exe=PROBE, args=["hint", "Enter the log-in line:",
                                                "Add Or Edit Command", "connect name password",
                                                "Not allowed."])
    with client:
        field = client.by_id("hint_entry")
        client.wait_focused(field)
        assert field.get_name() == "Enter the log-in line:"
        ok = client.find(Atspi.Role.PUSH_BUTTON, "OK")
        enabled = lambda: ok.get_state_set().contains(Atspi.StateType.SENSITIVE)
        assert not enabled()
        client.find(Atspi.Role.LABEL, "Not allowed.")

        client.type("   ")
        client.keys("Return")  # refused while OK is disabled
        client.type("connect bad")
        q.wait_for("OK still disabled", lambda: not enabled())
        client.keys("ctrl+a")
        client.type(" connect me pw ")
        q.wait_for("OK enabled", enabled)
        q.wait_for("the error line emptied", lambda: not any(
            n.get_name() == "Not allowed." for n in q.walk(client.app)))
        client.keys("Return")
        assert result(client) == "connect me pw"


if __name__ == "__main__":
    q.run([
        test_opening_reads_the_options_then_narrowing_reads_the_matches,
        test_wrong_input_is_answered_and_selected_for_retyping_until_cancelled,
        test_arrows_walk_the_list_without_wrapping_and_typing_there_goes_to_the_line,
        test_a_worker_thread_gets_the_same_answer_as_the_interface_thread,
        test_escape_and_the_close_box_cancel_without_a_sound,
        test_the_log_in_line_dialog_allows_ok_only_for_acceptable_text,
    ])
