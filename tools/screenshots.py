"""Screenshots of the client as a low-vision player sees it: the main window on the demo world
with its coloured text, at the default size and at the largest, and the File menu open with its
letters and the reminders of typed commands.

Run it in the end-to-end sandbox (private network, display and accessibility bus):
  tests/e2e/sandbox.sh build/<preset>/apps/client/quorinth tools/screenshots.py FOLDER
It writes main-window-14pt.png, main-window-72pt.png and file-menu-14pt.png into FOLDER.
"""

import os
import subprocess
import sys

import quorinth_e2e as q
from gi.repository import Atspi


def settle():
    """Lets the window draw what it was just given."""
    q.pump(1.5)


def shoot(path):
    subprocess.run(["import", "-window", "root", path], check=True)
    print("wrote", path)


def connected(client):
    """At a large size the sidebar breaks its lines after the label."""
    return any(node.get_role() == Atspi.Role.LABEL and
               (node.get_name() or "").replace("\n", " ") == "Connection: Connected"
               for node in q.walk(client.frame()))


def start(app_dir, world, size):
    """The client on the world at the player's size `size`, once connected."""
    settings = app_dir.read_json("settings.json")
    settings["font_info"] = [None, size, "Consolas"]
    app_dir.write_json("settings.json", settings)
    world.use_in(app_dir)
    client = q.Client(app_dir)
    entry, output = client.by_id("input"), client.by_id("output")
    q.wait_for("the connection", lambda: connected(client))
    return client, entry, output


def main_window(app_dir, folder, size):
    with q.World() as world, q.SpeechCapture():
        client, entry, output = start(app_dir, world, size)
        with client:
            q.submit(client, entry, output, "@colors")
            q.wait_shown(client, output, "Colour 37")
            client.type_text(entry, "look")
            q.wait_for("the line typed", lambda: client.text(entry) == "look")
            settle()
            shoot(os.path.join(folder, f"main-window-{size}pt.png"))


def open_menu(app_dir, folder):
    with q.World() as world, q.SpeechCapture():
        client, entry, output = start(app_dir, world, 14)
        with client:
            client.settle_focus(entry)
            client.keys("alt+e")
            q.wait_for("the File menu open", lambda: any(
                node.get_role() == Atspi.Role.MENU and node.get_name() == "File" and
                node.get_state_set().contains(Atspi.StateType.SELECTED)
                for node in q.walk(client.find(Atspi.Role.MENU_BAR, showing=False))))
            settle()
            shoot(os.path.join(folder, "file-menu-14pt.png"))
            client.keys("Escape", "Escape")


def run(app_dir):
    folder = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    os.makedirs(folder, exist_ok=True)
    for size in (14, 72):
        main_window(app_dir, folder, size)
    open_menu(app_dir, folder)


if __name__ == "__main__":
    q.run([run])
