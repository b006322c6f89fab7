"""Choosing, adding and removing sessions at start-up, through the accessibility tree and the
keyboard, with the log-in line in a real Secret Service."""

import os

import quorinth_e2e as q
from gi.repository import Atspi

SESSION_KEYS = ["session_name", "game_name", "auto_login", "auto_login_string", "host_name",
                "default_port", "tls_port"]
FIXED_ENTRIES = ["Add A New Session", "Remove A Session", "Exit"]
PORT_RANGE = "Ports must be between 1 and 65535."


def menu_lines(entries):
    return [f"[{i}]: {entry}" for i, entry in enumerate(entries, 1)]


def folder_sessions(app_dir):
    """Session identifiers in the order the folder lists them, as the client reads it."""
    return [name[:-5] for name in os.listdir(app_dir.file("sessions")) if name.endswith(".json")]


def open_menu(client):
    entry = client.by_id("choice_input", showing=True)
    client.wait_focused(entry)
    return client.by_id("choice_list", showing=True), entry


def answer_menu(client, text):
    _, entry = open_menu(client)
    client.type(text)
    client.keys("Return")


def test_the_menu_lists_sessions_first_and_tes_opens_test(app_dir):
    app_dir.write_json("sessions/Main.json", {"session_name": "Main", "game_name": "Quorinth"})
    app_dir.write_json("sessions/Test.json", {"session_name": "Test", "game_name": "Quorinth",
                                              "note": "kept"})
    with q.Client(app_dir) as client:
        choices, entry = open_menu(client)
        assert client.rows(choices) == menu_lines(folder_sessions(app_dir) + FIXED_ENTRIES)
        assert client.selected_rows(choices) == ["[1]: " + folder_sessions(app_dir)[0]]
        menu = client.frame("Make a selection:")
        box = Atspi.Component.get_extents(menu, Atspi.CoordType.SCREEN)
        assert box.width >= 520 and box.height >= 360, (box.width, box.height)
        assert client.controls(menu) == {
            ("table", "Options"), ("text", "Choice"), ("push button", "OK"),
            ("push button", "Cancel")}
        assert entry.get_accessible_id() == "choice_input"

        client.type("tes")
        client.keys("Return")
        client.frame("Test Quorinth")
        session = q.wait_for("Test.json rewritten", lambda: app_dir.read_json("sessions/Test.json")
                             if "tls_port" in app_dir.read_text("sessions/Test.json") else None)
        assert list(session) == ["session_name", "game_name", "note"] + SESSION_KEYS[2:], session


def test_restart_markers_skip_the_menu_even_for_a_deleted_session(app_dir):
    app_dir.write_json("sessions/Main.json", {"session_name": "Main", "game_name": "Quorinth"})
    app_dir.write_json("sessions/Test.json", {"session_name": "Test", "game_name": "Quorinth"})
    app_dir.restart_marker("Main")
    with q.Client(app_dir) as client:
        client.frame("Main Quorinth")
        assert not app_dir.exists("last_session_Main.txt")
        assert not any(n.get_accessible_id() == "choice_list" for n in q.walk(client.app))

    app_dir.restart_marker("Gone")
    with q.Client(app_dir) as client:
        client.by_id("input")
        assert not app_dir.exists("last_session_Gone.txt")
        gone = q.wait_for("Gone.json created", lambda: app_dir.exists("sessions/Gone.json")
                          and app_dir.read_json("sessions/Gone.json"))
        assert gone == {"session_name": "", "game_name": "", "auto_login": False,
                        "auto_login_string": "", "host_name": "", "default_port": 0,
                        "tls_port": 0}, gone


def test_a_session_added_by_keyboard_is_written_and_opened(app_dir):
    settings = app_dir.read_json("settings.json")
    settings["home_server_host"] = "home.test"
    app_dir.write_json("settings.json", settings)
    with q.Client(app_dir) as client:
        answer_menu(client, "add")
        name = client.by_id("session_name")
        client.wait_focused(name)
        dialog = client.frame("Session Creation")
        assert client.controls(dialog) == {
            ("text", "Session name"), ("combo box", "Preset"), ("text", "Preset"),
            ("text", "Game name"), ("text", "Host"), ("text", "Default port"),
            ("text", "TLS port"), ("check box", "Auto-login"),
            ("password text", "Auto-login string"), ("push button", "OK"),
            ("push button", "Cancel")}
        fields = {key: client.by_id(key) for key in
                  ("preset", "game_name", "host", "default_port", "tls_port")}
        filled = {key: client.text(node) for key, node in fields.items()}
        assert filled == {"preset": "Quorinth", "game_name": "Quorinth", "host": "home.test",
                          "default_port": "7979", "tls_port": "7799"}, filled
        login = client.by_id("auto_login_string")
        assert not login.get_state_set().contains(Atspi.StateType.ENABLED)

        client.type("Home")
        order = [fields["preset"], fields["game_name"], fields["host"], fields["default_port"]]
        for node in order:
            client.keys("Return")
            client.wait_focused(node)
        client.type("ab")
        client.keys("Return")
        client.wait_focused(fields["tls_port"])
        assert client.text(fields["default_port"]) == "7979"

        # Out-of-range ports are refused. An edit that leaves the preset shows "Custom" and
        # clears nothing; the preset's own values show it again.
        for bad in ("0", "65536"):
            client.keys("ctrl+a")
            client.type(bad)
            q.wait_for("the port typed", lambda: client.text(fields["tls_port"]) == bad)
            q.wait_for("the preset left", lambda: client.text(fields["preset"]) == "Custom")
            assert client.text(fields["host"]) == "home.test"
            client.keys("Return")
            client.wait_focused(client.by_id("auto_login"))
            client.keys("Return")
            ok = client.find(Atspi.Role.PUSH_BUTTON, "OK", root=dialog)
            client.wait_focused(ok)
            client.keys("Return")
            message = client.find(Atspi.Role.LABEL, PORT_RANGE)
            client.keys("Return")
            q.wait_for("the message closed", lambda: not message.get_state_set().contains(
                Atspi.StateType.SHOWING))
            client.focus(fields["tls_port"])
            client.wait_focused(fields["tls_port"])
        client.keys("ctrl+a")
        client.type("7799")
        q.wait_for("the preset back", lambda: client.text(fields["preset"]) == "Quorinth")
        client.keys("Return", "Return")
        client.wait_focused(client.find(Atspi.Role.PUSH_BUTTON, "OK", root=dialog))
        client.keys("Return")

        choices, _ = open_menu(client)
        assert client.rows(choices) == menu_lines(["Home"] + FIXED_ENTRIES)
        client.type("hom")
        client.keys("Return")
        client.frame("Home Quorinth")
        assert app_dir.read_json("sessions/Home.json") == {
            "session_name": "Home", "game_name": "Quorinth", "auto_login": False,
            "auto_login_string": "", "host_name": "home.test", "default_port": 7979,
            "tls_port": 7799}


def test_a_new_session_under_a_taken_name_replaces_it_only_when_the_player_says_so(app_dir):
    settings = app_dir.read_json("settings.json")
    settings["home_server_host"] = "home.test"
    app_dir.write_json("settings.json", settings)
    original = {"session_name": "Castle", "game_name": "Old World", "auto_login": True,
                "auto_login_string": "", "host_name": "old.test", "default_port": 1111,
                "tls_port": 2222}
    app_dir.write_json("sessions/Castle.json", original)
    with q.Client(app_dir) as client:
        answer_menu(client, "add")
        name = client.by_id("session_name")
        client.wait_focused(name)
        dialog = client.frame("Session Creation")
        client.type("Castle")
        q.wait_for("the name typed", lambda: client.text(name) == "Castle")
        for answer in ("No", "Yes"):
            ok = client.find(Atspi.Role.PUSH_BUTTON, "OK", root=dialog)
            client.focus(ok)
            client.wait_focused(ok)
            client.keys("Return")
            client.find(Atspi.Role.LABEL, "A session with that name already exists.")
            client.click(client.find(Atspi.Role.PUSH_BUTTON, answer))
            if answer == "No":
                # Still in the dialog, and nothing of the old session touched.
                client.wait_focused(ok)
                assert app_dir.read_json("sessions/Castle.json") == original
        q.wait_for("Castle replaced", lambda: app_dir.read_json(
            "sessions/Castle.json")["host_name"] == "home.test")


def test_walking_the_presets_keeps_what_was_typed_and_the_log_in_line_follows_its_check_box(
        app_dir):
    settings = app_dir.read_json("settings.json")
    settings["home_server_host"] = "home.test"
    app_dir.write_json("settings.json", settings)
    home = "Quorinth preset: game name Quorinth, host home.test, default port 7979, TLS port 7799."
    with q.SpeechCapture() as capture, q.Client(app_dir) as client:
        answer_menu(client, "add")
        name = client.by_id("session_name")
        client.wait_focused(name)
        fields = {key: client.by_id(key) for key in
                  ("preset", "game_name", "host", "default_port", "tls_port", "auto_login",
                   "auto_login_string")}
        # What a screen reader reads of an empty field: its name, no value, and the hint as its
        # description.
        assert (name.get_name(), client.text(name), name.get_description()) == (
            "Session name", "", "For example: My Session")
        assert [fields[key].get_description() for key in ("host", "default_port", "tls_port")] \
            == ["For example: home.test", "For example: 7979", "For example: 7799"]
        client.type("Mine")

        def world():
            return [client.text(fields[key])
                    for key in ("game_name", "host", "default_port", "tls_port")]

        # Down on the preset goes to Custom: nothing is emptied, and the choice is said.
        client.keys("Tab")
        client.wait_focused(fields["preset"])
        client.keys("Down")
        capture.wait_for_utterance("Custom preset: game name Quorinth, host home.test, "
                                   "default port 7979, TLS port 7799.")
        assert client.text(fields["preset"]) == "Custom"
        assert world() == ["Quorinth", "home.test", "7979", "7799"]
        # The player's own world survives a walk through the home preset and back.
        for key, text in (("game_name", "My MOO"), ("host", "moo.test"), ("tls_port", "")):
            client.focus(fields[key])
            client.wait_focused(fields[key])
            client.keys("ctrl+a", "BackSpace")
            if text:
                client.type(text)
            q.wait_for(f"{key} typed", lambda: client.text(fields[key]) == text)
        client.focus(fields["preset"])
        client.wait_focused(fields["preset"])
        client.keys("Up")
        capture.wait_for_utterance(home)
        assert world() == ["Quorinth", "home.test", "7979", "7799"]
        client.keys("Down")
        capture.wait_for_utterance("Custom preset: game name My MOO, host moo.test, "
                                   "default port 7979, TLS port empty.")
        assert world() == ["My MOO", "moo.test", "7979", ""]
        assert client.text(name) == "Mine"

        login = fields["auto_login_string"]
        client.focus(fields["auto_login"])
        client.wait_focused(fields["auto_login"])
        client.keys("space")
        q.wait_for("the log-in field enabled", lambda: login.get_state_set().contains(
            Atspi.StateType.ENABLED))
        client.keys("Return")
        client.wait_focused(login)
        client.type("connect me pw")
        # Enter in the log-in line presses OK, whose first failing check speaks up.
        client.keys("Return")
        client.find(Atspi.Role.LABEL, "Both ports are required.")
        client.keys("Return")
        client.keys("Escape")
        open_menu(client)
        client.keys("Escape")
        assert client.wait_exit() == 0
        assert not app_dir.exists("sessions/Mine.json")
        assert q.secret_lookup("Mine") is None


def test_a_plain_login_line_moves_to_the_secret_service_and_leaves_with_the_session(app_dir):
    app_dir.write_json("sessions/Main.json", {"session_name": "Main", "game_name": "Quorinth",
                                              "auto_login": True,
                                              "auto_login_string": "connect me secret pw"})
    app_dir.write_json("sessions/Other.json", {"session_name": "Other"})
    q.secret_store("Other", "connect other pw")
    app_dir.restart_marker("Main")
    with q.Client(app_dir) as client:
        client.frame("Main Quorinth")
        q.wait_for("the file's line emptied",
                   lambda: app_dir.read_json("sessions/Main.json")["auto_login_string"] == "")
        assert q.secret_lookup("Main") == "connect me secret pw"
        assert "secret pw" not in app_dir.read_text("sessions/Main.json")
        client.request_close()
        assert client.wait_exit() == 0

    with q.Client(app_dir) as client:
        answer_menu(client, "rem")
        picker = client.by_id("single_choice")
        assert picker.get_name() == "Select a session to delete:"
        client.select_row(picker, "Main")
        client.click(client.find(Atspi.Role.PUSH_BUTTON, "OK", root=client.frame("Session Handler")))
        client.find(Atspi.Role.LABEL, "Delete this session? (Main)?")
        client.click(client.find(Atspi.Role.PUSH_BUTTON, "Yes"))

        choices, _ = open_menu(client)
        q.wait_for("Main gone from the menu",
                   lambda: client.rows(choices) == menu_lines(["Other"] + FIXED_ENTRIES))
        assert not app_dir.exists("sessions/Main.json")
        assert q.secret_lookup("Main") is None
        assert q.secret_lookup("Other") == "connect other pw"
        # Leaving the menu ends the client at once, and cleanly.
        client.keys("Escape")
        assert client.wait_exit() == 0
    assert "secret pw" not in (app_dir.read_text("errors.txt") if app_dir.exists("errors.txt")
                               else "")


def test_a_session_called_exit_is_opened_and_the_exit_entry_leaves(app_dir):
    app_dir.write_json("sessions/Exit.json", {"session_name": "Exit", "game_name": "Quorinth"})
    with q.Client(app_dir) as client:
        answer_menu(client, "$")
        assert client.wait_exit() == 0
    with q.Client(app_dir) as client:
        answer_menu(client, "exit")
        # "exit" fits both the session and the entry; the narrowed list asks again.
        choices, _ = open_menu(client)
        q.wait_for("the narrowed menu",
                   lambda: client.rows(choices) == menu_lines(["Exit", "Exit"]))
        client.type("1")
        client.keys("Return")
        client.frame("Exit Quorinth")


if __name__ == "__main__":
    q.run([
        test_the_menu_lists_sessions_first_and_tes_opens_test,
        test_restart_markers_skip_the_menu_even_for_a_deleted_session,
        test_a_session_added_by_keyboard_is_written_and_opened,
        test_a_new_session_under_a_taken_name_replaces_it_only_when_the_player_says_so,
        test_walking_the_presets_keeps_what_was_typed_and_the_log_in_line_follows_its_check_box,
        test_a_plain_login_line_moves_to_the_secret_service_and_leaves_with_the_session,
        test_a_session_called_exit_is_opened_and_the_exit_entry_leaves,
    ])
