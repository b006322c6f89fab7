"""The font and colour dialog of the real client, opened with Alt+F: what it asks, what it
refuses, and that a change restyles every line already shown, shows on screen and is saved
with every settings key."""

import subprocess

import quorinth_e2e as q
from gi.repository import Atspi

def drawn_face(face):
    """The face fontconfig draws for `face`, as the dialog must name it."""
    drawn = subprocess.run(["fc-match", "-f", "%{family[0]}", face], capture_output=True,
                           text=True, check=True).stdout.strip()
    return face if drawn.lower() == face.lower() else f"{drawn} ({face} is not installed)"


OPTIONS = ["Change Font Size - Current: 14", "Set Font Style - Current: " + drawn_face("Consolas"),
           "Set Foreground Color", "Set Background Color"]


def open_dialog(app_dir, world):
    """The client on `world` with its coloured lines shown, and the dialog's list of options."""
    client, entry, output = q.start_on(world, app_dir)
    q.submit(client, entry, output, "@colors")
    q.wait_shown(client, output, "Colour 37")
    client.keys("alt+f")
    return client, client.by_id("single_choice", showing=True), output


def choose(client, picker, row, caption):
    client.select_row(picker, row)
    client.click(client.find(Atspi.Role.PUSH_BUTTON, "OK", root=client.frame(caption)))


def answer_text(client, caption, text, current=None):
    """Types over what the entry starts with, which is `current` when given."""
    entry = client.by_id("text_entry", showing=True)
    client.wait_focused(entry)
    if current is not None:
        assert client.text(entry) == current and client.selected_text(entry) == current
    client.type(text)
    q.wait_for("the answer typed", lambda: client.text(entry) == text)
    client.click(client.find(Atspi.Role.PUSH_BUTTON, "OK", root=client.frame(caption)))


def runs(node):
    """(text, attributes) of each run of equal attributes in a text pane."""
    out, offset, end = [], 0, Atspi.Text.get_character_count(node)
    while offset < end:
        attributes, start, stop = Atspi.Text.get_attribute_run(node, offset, False)
        out.append((Atspi.Text.get_text(node, start, stop), dict(attributes)))
        offset = max(stop, offset + 1)
    return out


def pixels_like(client, node, wanted, tolerance=40):
    return sum(n for colour, n in client.colours(node).items()
               if all(abs(c - w) <= tolerance for c, w in zip(colour, wanted)))


def test_a_new_size_restyles_every_shown_line_and_saves_every_key(app_dir):
    with q.World() as world, q.SpeechCapture():
        client, picker, output = open_dialog(app_dir, world)
        with client:
            assert len(runs(output)) > 1, "the world's colours and the greeting's bold title"
            assert client.rows(picker) == OPTIONS
            # Briefly named; the whole prompt stays the window's text.
            assert picker.get_name() == "Font Settings:"
            before = app_dir.read_json("settings.json")
            choose(client, picker, OPTIONS[0], "Font Options")
            answer_text(client, "Font Size", "12", current="14")
            q.wait_for("the font saved",
                       lambda: app_dir.read_json("settings.json")["font_info"] == [None, 12,
                                                                                   "Consolas"])
            assert app_dir.read_json("settings.json").keys() == before.keys()
            # Earlier colours and weights give way to the plain default style, now 12 points
            # (in Pango units).
            (_, restyled), = runs(output)
            assert restyled["weight"] == "400" and restyled["size"] == str(12 * 1024), restyled


def test_colours_and_faces_show_on_screen_and_are_saved(app_dir):
    for row, caption, typed, key, expected, colour in [
            (OPTIONS[2], "Foreground Color", "255, 0,0", "ground_info",
             [None, [255, 0, 0], [0, 0, 0]], (255, 0, 0)),
            (OPTIONS[3], "Background Color", "0,0,160", "ground_info",
             [None, [211, 211, 211], [0, 0, 160]], (0, 0, 160)),
            (OPTIONS[1], "Font Style", None, "font_info", None, None)]:
        with q.World() as world, q.SpeechCapture():
            client, picker, output = open_dialog(app_dir, world)
            with client:
                before = pixels_like(client, output, colour) if colour else 0
                choose(client, picker, row, "Font Options")
                if typed is None:
                    faces = client.by_id("single_choice", showing=True)
                    q.wait_for("the list of faces", lambda: faces.get_name() == "Choose a font:")
                    face = client.rows(faces)[-1]
                    choose(client, faces, face, caption)
                    expected = [None, 14, face]
                else:
                    answer_text(client, caption, typed)
                q.wait_for(f"{key} saved",
                           lambda: app_dir.read_json("settings.json")[key] == expected)
                if colour:
                    q.wait_for(f"{caption} on screen",
                               lambda: pixels_like(client, output, colour) > before + 50)
                else:
                    assert {attributes["family-name"] for _, attributes in runs(output)} == {face}
        # Each round starts again from the built-in font and colours.
        settings = app_dir.read_json("settings.json")
        settings.pop(key)
        app_dir.write_json("settings.json", settings)


def test_refused_answers_name_the_fault_and_change_nothing(app_dir):
    for row, caption, typed, message in [
            (OPTIONS[0], "Font Size", "9", "Font size must be between 10 and 72."),
            (OPTIONS[0], "Font Size", "73", "Font size must be between 10 and 72."),
            (OPTIONS[0], "Font Size", "twelve", "Please enter a valid number."),
            (OPTIONS[2], "Foreground Color", "1,2",
             "Please enter three numbers between 0 and 255."),
            (OPTIONS[3], "Background Color", "a,b,c", "Invalid RGB format. Example: 0,0,0")]:
        with q.World() as world, q.SpeechCapture():
            client, picker, output = open_dialog(app_dir, world)
            with client:
                before = app_dir.read_text("settings.json")
                styled = runs(output)
                choose(client, picker, row, "Font Options")
                answer_text(client, caption, typed)
                warning = client.find(Atspi.Role.ALERT, "Invalid")
                client.find(Atspi.Role.LABEL, message, root=warning)
                client.click(client.find(Atspi.Role.PUSH_BUTTON, "OK", root=warning))
                client.wait_gone("text_entry")
                assert app_dir.read_text("settings.json") == before, typed
                assert runs(output) == styled, typed


def test_server_colours_are_drawn_readable_on_the_players_background(app_dir):
    """Navy (SGR 34) is 1.3:1 on black: it is drawn as the lighter blue that reaches 4.5:1. On
    a white background navy is readable as it is, and the pale default text and yellow are
    drawn darker."""
    def has(colour):
        return lambda: client.colours(output).get(colour, 0) > 10

    def none_of(colour):
        return client.colours(output).get(colour, 0) == 0

    with q.World() as world, q.SpeechCapture():
        client, picker, output = open_dialog(app_dir, world)
        with client:
            q.wait_for("readable blue on black", has((94, 94, 255)))
            assert none_of((0, 0, 128))
            choose(client, picker, OPTIONS[3], "Font Options")
            answer_text(client, "Background Color", "255,255,255", current="0,0,0")
            q.wait_for("the white pane", has((255, 255, 255)))
            q.submit(client, client.by_id("input"), output, "@colors")
            q.wait_for("navy as sent", has((0, 0, 128)))
            # Yellow (128, 128, 0) is 4.2:1 on white, the default grey 1.5:1: both darker.
            q.wait_for("darker yellow", lambda: any(
                r == g < 128 and b == 0 and n > 10 for (r, g, b), n in
                client.colours(output).items()))
            q.wait_for("darker grey", has((118, 118, 118)))
            assert none_of((128, 128, 0))


def extents(node):
    box = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
    return box.x, box.y, box.width, box.height


def framed_by(colour, pane, tolerance=40):
    """Whether the strip just above the pane shows `colour`: the focus border."""
    x, y, width, _ = extents(pane)
    strip = q.screen_colours(x, y - 4, width, 3)
    return sum(n for c, n in strip.items()
               if all(abs(a - b) <= tolerance for a, b in zip(c, colour))) > width


def test_the_players_size_reaches_the_sidebar_the_status_bar_and_the_dialogs(app_dir):
    with q.World() as world, q.SpeechCapture():
        client, entry, output = q.start_on(world, app_dir, font_info=[None, 28, "Consolas"])
        with client:
            # A 28-point line is over 36 pixels high; the toolkit's own size is near 17.
            sidebar = client.find(Atspi.Role.LABEL, "Connection: Connected")
            status = next(n for n in q.walk(client.frame()) if n.get_role() ==
                          Atspi.Role.STATUS_BAR)
            assert extents(sidebar)[3] >= 36 and extents(status)[3] >= 36, (
                extents(sidebar), extents(status))
            # Scroll bars that stay, wide enough to see, with the text short of filling the pane.
            bars = [n for n in q.walk(client.frame()) if n.get_role() == Atspi.Role.SCROLL_BAR
                    and n.get_state_set().contains(Atspi.StateType.SHOWING)]
            assert len(bars) >= 2 and all(extents(bar)[2] >= 20 for bar in bars), [
                extents(bar) for bar in bars]
            # The pane with the focus is framed in the highlight colour, the other is not.
            client.settle_focus(entry)
            x, y, width, _ = extents(entry)
            strip = q.screen_colours(x, y - 4, width, 3)
            border = max(strip.items(), key=lambda item: item[1])[0]
            assert border != (0, 0, 0) and framed_by(border, entry), strip
            client.keys("Tab")
            client.wait_focused(output)
            q.wait_for("the border moved", lambda: framed_by(border, output) and
                       not framed_by(border, entry))
            # A dialog at the same size shows every row of its list whole.
            client.keys("alt+f")
            picker = client.by_id("single_choice", showing=True)
            rows = [n for n in q._children(picker) if n.get_role() == Atspi.Role.TABLE_CELL]
            _, top, _, height = extents(picker)
            assert len(rows) == 4 and all(
                top <= extents(row)[1] and extents(row)[1] + extents(row)[3] <= top + height
                and extents(row)[3] >= 36 for row in rows), [extents(row) for row in rows]
            client.keys("Escape")


if __name__ == "__main__":
    q.run([
        test_the_players_size_reaches_the_sidebar_the_status_bar_and_the_dialogs,
        test_server_colours_are_drawn_readable_on_the_players_background,
        test_a_new_size_restyles_every_shown_line_and_saves_every_key,
        test_colours_and_faces_show_on_screen_and_are_saved,
        test_refused_answers_name_the_fault_and_change_nothing,
    ])
