"""Start-up and shut-down of the real client, read through the accessibility tree."""

import json
import re

import quorinth_e2e as q
from gi.repository import Atspi

TABLE_ORDER = [
    "sound_status", "sound_volume", "social_status", "roundtime_status", "command_status",
    "blanklines_status", "buffer_value", "fast_reader", "font_info", "ground_info",
    "auto_update", "local_edit_prompt", "local_edit", "auto_reconnect", "no_focus",
    "input_scrolling", "main_pos", "content_pos", "sidebar_width", "input_height",
    "log_timestamp", "voiceover_data", "fine_volume_steps",
]

CONTAINER_ROLES = {"panel", "filler", "split pane", "scroll pane", "unknown"}


def test_first_start_names_only_the_panes_and_writes_every_setting(app_dir):
    app_dir.restart_marker("Default")
    with q.Client(app_dir) as client:
        output = client.by_id("output")
        entry = client.by_id("input")
        assert output.get_name() == "Output" and output.get_role() == Atspi.Role.TEXT
        assert entry.get_name() == "Input" and entry.get_role() == Atspi.Role.TEXT
        assert not output.get_state_set().contains(Atspi.StateType.EDITABLE)
        assert entry.get_state_set().contains(Atspi.StateType.EDITABLE)

        frame = client.frame()
        named_containers = [(role, name) for role, name in client.named(frame)
                            if role in CONTAINER_ROLES]
        assert named_containers == [], named_containers

        status = q.wait_for("the status bar", lambda: next(
            (n for n in q.walk(frame) if n.get_role() == Atspi.Role.STATUS_BAR), None))
        text = q.wait_for("status bar text", status.get_name)
        # The status bar's first text shows the session just begun; on a loaded machine the
        # window can take a second or two to be read, so the first tick may already be past.
        assert re.fullmatch(r"Time: \d{1,2}:\d\d:\d\d [AP]M, Session: (0 seconds|1 second|2 seconds), "
                            r"Connection: Disconnected", text), text

        settings = q.wait_for("settings.json with every key", lambda: _settings_when_full(app_dir))
        keys = list(settings)
        # The probe target the harness wrote stays first; the table follows in its order.
        assert keys == ["internet_probe_targets"] + TABLE_ORDER, keys
        raw = app_dir.read_text("settings.json")
        assert '\n    "sound_volume": 0.5,\n' in raw
        assert [settings[k] for k in ("main_pos", "content_pos", "sidebar_width", "input_height")] == [-1] * 4, settings


def _settings_when_full(app_dir):
    if not app_dir.exists("settings.json"):
        return None
    data = json.loads(app_dir.read_text("settings.json"))
    return data if "fine_volume_steps" in data else None


def test_a_restart_marker_picks_the_session_and_titles_the_window(app_dir):
    app_dir.write_json("sessions/Home.json", {"session_name": "Home", "game_name": "Quorinth",
                                              "favourite": "kept"})
    app_dir.write_text("last_session_Home.txt", "")
    with q.Client(app_dir) as client:
        client.frame("Home Quorinth")
        assert not app_dir.exists("last_session_Home.txt")
        session = json.loads(app_dir.read_text("sessions/Home.json"))
        assert list(session) == ["session_name", "game_name", "favourite", "auto_login",
                                 "auto_login_string", "host_name", "default_port", "tls_port"]


def test_a_blank_session_name_leaves_the_game_name_alone_in_the_title(app_dir):
    app_dir.write_json("sessions/Default.json", {"session_name": "  ", "game_name": "Quorinth"})
    app_dir.restart_marker("Default")
    with q.Client(app_dir) as client:
        client.frame("Quorinth")


def _screen_bytes(node):
    """The pixels the node shows on screen, as raw bytes."""
    import gi
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk
    Gdk.init([])
    box = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
    shot = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), box.x, box.y, box.width,
                                      box.height)
    assert shot is not None, "could not read the screen"
    return bytes(shot.get_pixels())


def _ink(node):
    """Pixels of the node's picture that are not its background (its most common colour)."""
    counts = q.Client.colours(node)
    return sum(counts.values()) - max(counts.values())


def test_the_status_bar_and_the_sidebar_clock_are_drawn_again_as_their_texts_change(app_dir):
    app_dir.restart_marker("Default")
    with q.Client(app_dir) as client:
        frame = client.frame()
        status = q.wait_for("the status bar", lambda: next(
            (n for n in q.walk(frame) if n.get_role() == Atspi.Role.STATUS_BAR), None))
        clock = q.wait_for("the sidebar clock", lambda: next(
            (n for n in q.walk(frame) if n.get_role() == Atspi.Role.LABEL
             and n.get_name().startswith("Time: ")), None))
        for node in (status, clock):
            # Some text is drawn, not only the background.
            q.wait_for("text drawn", lambda node=node: _ink(node) > 20)
            name, before = node.get_name(), _screen_bytes(node)
            q.wait_for("the next second's text", lambda node=node: node.get_name() != name,
                       timeout=5)
            # The new text reaches the screen in the next frame.
            q.wait_for("the new text on screen", lambda node=node: _screen_bytes(node) != before,
                       timeout=3)
            assert _ink(node) > 20


def test_closing_while_disconnected_exits_with_status_zero_without_asking(app_dir):
    app_dir.restart_marker("Default")
    with q.Client(app_dir) as client:
        client.by_id("input")
        q.wait_for("settings written", lambda: _settings_when_full(app_dir))
        client.request_close()
        # A question would hold the process open; it must end at once, and cleanly.
        assert client.wait_exit(timeout=15) == 0


if __name__ == "__main__":
    q.run([
        test_first_start_names_only_the_panes_and_writes_every_setting,
        test_a_restart_marker_picks_the_session_and_titles_the_window,
        test_a_blank_session_name_leaves_the_game_name_alone_in_the_title,
        test_the_status_bar_and_the_sidebar_clock_are_drawn_again_as_their_texts_change,
        test_closing_while_disconnected_exits_with_status_zero_without_asking,
    ])
