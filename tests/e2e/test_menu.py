"""The menu bar of the real client, read through the accessibility tree as a screen reader reads
it: every label, check mark and shortcut, kept right by the toggles' keys and by the rebuild
that the sound buffer size key does."""

import os
import shutil

import quorinth_e2e as q
from gi.repository import Atspi

# The menu bar as the player must meet it on this system: (menu path, label as written with its
# mnemonic and shortcut text, the state value its check mark shows).
MENU = [
    (("File",), "Open the clients change&log\tChangelogs", None),
    (("File",), "View the clients co&mmands\tCommands", None),
    (("File",), "View the client Rea&dMe\tReadMe", None),
    (("File",), "E&xit\tAlt+F4", None),
    (("Accessibility",), "Speech &gag\tF6", "speech_status"),
    (("Accessibility",), "F&aster screen reader support\tF7", "fast_reader"),
    (("Display",), "Co&mmands in output\tShift+F1", "command_status"),
    (("Display",), "B&lank lines in output\tShift+F2", "blanklines_status"),
    (("Display",), "Font s&ettings\tAlt+F", None),
    (("Logs",), "Open current &log day\tCtrl+L", None),
    (("Logs",), "Open log by &date\tCtrl+S", None),
    (("Logs",), "Search logs by &keyword\tAlt+S", None),
    (("Logs",), "&Get Logs Size For This Session", None),
    (("Logs",), "Toggle Log Ti&mestamps", "log_timestamp"),
    (("Manage Session",), "Toggle &auto login", "auto_login"),
    (("Manage Session",), "&Manage auto login command", None),
    (("Manage Session",), "Manage server &details", None),
    (("Sounds", "Volume"), "Volume &Down\tF9", None),
    (("Sounds", "Volume"), "Volume &Up\tF10", None),
    (("Sounds", "Volume"), "Use 5 &percent volume steps", "fine_volume_steps"),
    (("Sounds",), "&Enable roundtime sound\tF5", "roundtime_status"),
    (("Sounds",), "&Master Sounds\tF11", "sound_status"),
    (("Sounds",), "Soci&al Sounds\tF12", "social_status"),
    (("Sounds",), "Offset mana&ger\tOffsets", None),
    (("Tools",), "Check Client &Memory Usage\tCtrl+M", None),
    (("Tools",), "Check B&attery Status\tCtrl+Shift+B", None),
    (("Tools",), "C&hange buffer settings. Current: {buffer}\tAlt+B", None),
    (("Tools",), "Auto R&econnect", "auto_reconnect"),
    (("Tools",), "&Local Edit", "local_edit"),
    (("Tools",), "Local Edit &Prompt", "local_edit_prompt"),
    (("Tools",), "Creat &desktop shortcut", None),
    (("Tools",), "Toggle Auto &Updating", "auto_update"),
    (("Scripts",), "R&eload scripts", None),
    (("Scripts",), "L&ist triggers", None),
    (("Scripts",), "O&pen the session's script", None),
    (("Scripts",), "S&how script errors", None),
    (("Window", "Scroll Settings"),
     "Toggle if the o&utput window scrolls while client isn't in focus and you're in output",
     "no_focus"),
    (("Window", "Scroll Settings"),
     "Toggle if the &input window scrolls to bottom if you tab from output back into input, or "
     "alt+tab between windows", "input_scrolling"),
    (("Window", "Scroll Settings"), "Toggle Scroll &Lock", "scroll_lock"),
    (("Window",), "&DND mode\tDND", "dnd_mode"),
    (("Window",), "N&umber of lines in the output window\tAlt+O", None),
    (("Window",), "Cl&ear output window\tCtrl+Shift+Alt+C", None),
    (("Window",), "Check output window si&ze\tCtrl+Shift+O", None),
    (("About",), "&View contributors\tContributors", None),
    (("About",), "&Message from Orlenna", None),
    (("About",), "Client v&ersion", None),
    (("About",), "Check for &update\tUpdate", None),
    (("About",), "Retrieve &Platform", None),
]

# What a fresh client holds: every switch on except these.
DEFAULT_OFF = {"fast_reader", "auto_update", "local_edit_prompt", "local_edit", "auto_reconnect",
               "no_focus", "input_scrolling", "fine_volume_steps", "speech_status",
               "scroll_lock", "dnd_mode", "auto_login"}


def toolkit_shortcut(text):
    """The form in which the toolkit shows a shortcut text that names a key, "" for reminders of
    typed commands ("DND"), which name none."""
    parts = [p.strip() for p in text.replace("-", "+").split("+") if p.strip()]
    key = parts[-1] if parts else ""
    mods = {p.upper() for p in parts[:-1]}
    if len(key) == 1 and key.isalnum():
        key = key.lower()
    elif not (key.upper().startswith("F") and key[1:].isdigit() and 1 <= int(key[1:]) <= 12):
        return ""
    return (("<Primary>" if mods & {"CTRL", "CONTROL"} else "") +
            ("<Shift>" if "SHIFT" in mods else "") + ("<Alt>" if "ALT" in mods else "") + key)


def expected_menu(on, buffer=128):
    """What the tree must hold for each item; a text after the tab that names no key stands at
    the right of the item as a reminder and is its description."""
    out = []
    for path, label, attr in MENU:
        label = label.replace("{buffer}", str(buffer))
        visible, _, shortcut = label.partition("\t")
        key = toolkit_shortcut(shortcut)
        out.append((path, visible.replace("&", ""), attr is not None, attr in on, key,
                    "" if key else shortcut))
    return out


def all_on_except(off):
    return {attr for _, _, attr in MENU if attr} - set(off)


def start(app_dir, settings=None, session=None):
    app_dir.write_json("sessions/Default.json", session or {})
    if settings:
        merged = app_dir.read_json("settings.json")
        merged.update(settings)
        app_dir.write_json("settings.json", merged)
    app_dir.restart_marker("Default")
    client = q.Client(app_dir)
    client.by_id("input")
    return client


def wait_menu(client, expected):
    try:
        return q.wait_for("the menu bar as the model says", lambda: client.menu_items() == expected,
                          timeout=20)
    except q.E2EFailure:
        got = client.menu_items()
        for want, have in zip(expected, got):
            if want != have:
                print("want", want, "\nhave", have)
        raise


def test_the_menu_bar_reads_as_the_model_with_marks_from_the_state(app_dir):
    with q.SpeechCapture():
        with start(app_dir, {"fast_reader": True, "sound_status": False},
                   {"game_name": "Test", "auto_login": True}) as client:
            on = all_on_except(DEFAULT_OFF | {"sound_status"}) | {"fast_reader", "auto_login"}
            wait_menu(client, expected_menu(on))


def test_f12_clears_social_sounds_and_saves_it(app_dir):
    with q.SpeechCapture() as capture:
        with start(app_dir) as client:
            on = all_on_except(DEFAULT_OFF)
            wait_menu(client, expected_menu(on))
            client.focus(client.by_id("output"))
            q.pump(0.3)
            client.keys("F12")
            capture.wait_for_utterance("Social sounds are now off")
            wait_menu(client, expected_menu(on - {"social_status"}))
            assert app_dir.read_json("settings.json")["social_status"] is False


def test_alt_b_switches_the_buffer_size_and_the_tools_label_follows(app_dir):
    with q.SpeechCapture() as capture:
        with start(app_dir, {"buffer_value": 256, "local_edit": True}) as client:
            on = all_on_except(DEFAULT_OFF - {"local_edit"})
            wait_menu(client, expected_menu(on, buffer=256))
            client.focus(client.by_id("input"))
            q.pump(0.3)
            client.keys("alt+b")
            capture.wait_for_utterance(
                "The sound buffer size is now 128. This is much heavier, and could make sounds "
                "crackle or lag if your computers CPU isn't fast enough. Press this command again "
                "to toggle back to 512.")
            wait_menu(client, expected_menu(on, buffer=128))
            assert app_dir.read_json("settings.json")["buffer_value"] == 128
            client.keys("alt+b")
            capture.wait_for_utterance("Sound buffer size is now a more safe 512.")
            wait_menu(client, expected_menu(on, buffer=512))
            assert app_dir.read_json("settings.json")["buffer_value"] == 512
            # A toggle after the rebuild still marks the new bar.
            client.keys("F11")
            capture.wait_for_utterance("Sound is now off")
            wait_menu(client, expected_menu(on - {"sound_status"}, buffer=512))


def choose_from_menu(client, mnemonic, *moves):
    """Opens a top-level menu by its mnemonic and walks to an item with the arrow keys, as a
    player does, then activates it."""
    client.keys(mnemonic)
    q.wait_for("the menu open", lambda: any(
        node.get_role() == Atspi.Role.MENU and
        node.get_state_set().contains(Atspi.StateType.SELECTED) for node in q.walk(
            client.find(Atspi.Role.MENU_BAR, showing=False))))
    client.keys(*moves, "Return")


def test_menu_items_act_and_the_log_in_line_goes_to_the_secret_service(app_dir):
    with q.SpeechCapture() as capture:
        with start(app_dir, session={"game_name": "Test"}) as client:
            on = all_on_except(DEFAULT_OFF)
            wait_menu(client, expected_menu(on))
            client.focus(client.by_id("input"))
            q.pump(0.4)
            # An item without a key: its action, then its check mark.
            choose_from_menu(client, "alt+w", "Right", "Down", "Down")
            capture.wait_for_utterance("Scroll lock enabled")
            wait_menu(client, expected_menu(on | {"scroll_lock"}))

            choose_from_menu(client, "alt+m", "Down")
            capture.wait_for_utterance("Please choose an option.")
            client.find(name="Auto Login Manager")
            client.keys("Return")  # the first choice, "Add or edit auto login command"
            client.find(name="Add Or Edit Command")
            client.type("connect me secret")
            client.keys("Return")
            client.find(name="Auto login command added.")
            client.keys("Return")
            q.wait_for("the log-in line in the Secret Service",
                       lambda: q.secret_lookup("Default") == "connect me secret")
            assert app_dir.read_json("sessions/Default.json")["auto_login_string"] == ""

            choose_from_menu(client, "alt+m")
            capture.wait_for_utterance("Auto login is now on")
            wait_menu(client, expected_menu(on | {"scroll_lock", "auto_login"}))
            assert app_dir.read_json("sessions/Default.json")["auto_login"] is True


def open_menu(client):
    """The top-level menu that is open, by name, or None."""
    for node in q.walk(client.find(Atspi.Role.MENU_BAR, showing=False)):
        if node.get_role() == Atspi.Role.MENU and node.get_state_set().contains(
                Atspi.StateType.SELECTED):
            return node.get_name()
    return None


def test_menus_and_items_open_by_their_letters_and_the_alt_shortcuts_still_act(app_dir):
    with q.SpeechCapture() as capture:
        with start(app_dir) as client:
            wait_menu(client, expected_menu(all_on_except(DEFAULT_OFF)))
            client.focus(client.by_id("input"))
            q.pump(0.4)
            client.keys("alt+e")
            q.wait_for("File open by its letter", lambda: open_menu(client) == "File")
            client.keys("Escape", "Escape")
            q.wait_for("the menu closed", lambda: open_menu(client) is None)
            # An item's own letter inside its menu.
            client.keys("alt+u", "p")
            capture.wait_for_utterance("other_linux_x86_64")
            # The shortcuts that once took File, Sounds and Tools still do what they did.
            client.keys("alt+t")
            q.wait_for("the time spoken", lambda: any(
                u.startswith("Current time is") for u in capture.utterances()))
            client.keys("alt+f")
            client.frame("Font Options")
            client.keys("Escape")


OPENER = 'printf "%s\\n" "$@" >> "$QUORINTH_STAND_IN_DIR/opened"\n'


def file_menu_moves(client, label):
    """The Down presses that reach the File menu's item `label` once Alt has opened the menu."""
    menu = q.wait_for("the File menu", lambda: next(
        (node for node in q._children(client.find(Atspi.Role.MENU_BAR, showing=False))
         if node.get_role() == Atspi.Role.MENU), None))
    names = [node.get_name().replace("_", "") for node in q._children(menu)]
    return ["Down"] * (names.index(label) + 1)


def test_the_documents_beside_the_program_open_and_a_missing_one_is_said_aloud(app_dir):
    opener = q.StandIn("xdg-open", OPENER)
    try:
        with q.SpeechCapture() as capture, start(app_dir) as client:
            entry, output = client.by_id("input"), client.by_id("output")
            wait_menu(client, expected_menu(all_on_except(DEFAULT_OFF)))
            client.settle_focus(entry)
            opened = lambda: (opener.read("opened") or "").splitlines()  # noqa: E731
            docs = app_dir.file("Docs")
            for typed, file in (("cmds", "Commands.txt"), ("changelog", "Changelog.txt")):
                q.submit(client, entry, output, typed)
                q.wait_for(f"{file} opened", lambda file=file: os.path.join(docs, file) in opened())
            client.keys("Alt_L", *file_menu_moves(client, "View the client ReadMe"), "Return")
            q.wait_for("ReadMe.txt opened", lambda: os.path.join(docs, "ReadMe.txt") in opened())
            with open(os.path.join(docs, "Commands.txt"), encoding="utf-8") as f:
                assert f.readline() == "Quorinth client: keys, typed commands and menus\n"

            # A folder lost since the install: the item says why nothing opened, aloud too.
            shutil.rmtree(docs)
            client.wait_focused(entry)
            client.keys("Alt_L", *file_menu_moves(client, "View the clients commands"), "Return")
            missing = "Commands file doesn't exist: " + os.path.join(docs, "Commands.txt")
            q.wait_shown(client, output, missing)
            capture.wait_for_utterance(missing)
            assert len(opened()) == 3, opened()
    finally:
        opener.remove()


if __name__ == "__main__":
    q.run([
        test_menus_and_items_open_by_their_letters_and_the_alt_shortcuts_still_act,
        test_the_menu_bar_reads_as_the_model_with_marks_from_the_state,
        test_f12_clears_social_sounds_and_saves_it,
        test_alt_b_switches_the_buffer_size_and_the_tools_label_follows,
        test_menu_items_act_and_the_log_in_line_goes_to_the_secret_service,
        test_the_documents_beside_the_program_open_and_a_missing_one_is_said_aloud,
    ])
