"""The client beside Orca, the screen reader blind Linux players use, started before the client
as on their desktops. Every utterance is recorded with who said it, when it began and whether
it was said to its end, so the checks are what the player hears: Orca's key echo and focus
announcements are not held back by the client's reading, nothing the client says is lost when
Orca speaks over it (a line cut short is said again whole, the rest follow in order) unless
the player presses Control, server text is spoken by the client only, and Orca finds the whole
window, the status bar, the menu bar and each row of the choice menu."""

import os
import shutil
import subprocess
import time

import quorinth_e2e as q
from gi.repository import Atspi

PROBE = os.environ["QUORINTH_E2E_PROBE"]
# Generous: these limits only say that something was heard at all; the printed figures are
# what is compared with the targets.
HEARD_WITHIN = 5.0


class Orca:
    """Debian's Orca on the sandbox's accessibility bus and speech service, with settings of
    its own in a private folder: speech through speech-dispatcher, key echo on, no braille or
    sounds. Stopped by its process id.

    Orca refuses to start while any other process of this user is named orca, on the whole
    machine: another sandbox's Orca would silence this one. It runs in a process namespace of
    its own, where it sees only itself, and ends with the unshare that started it."""

    def __init__(self, capture):
        if not shutil.which("orca"):
            raise q.E2EFailure("orca is not installed (scripts/install_deps.sh --test)")
        self.capture = capture
        runtime = os.environ["XDG_RUNTIME_DIR"]
        prefs = os.path.join(runtime, "orca")
        os.makedirs(prefs, exist_ok=True)
        env = dict(os.environ, HOME=os.path.join(runtime, "home"),
                   XDG_DATA_HOME=os.path.join(runtime, "data"), GSETTINGS_BACKEND="memory")
        # The service runs out here, where the capture stops it by its pid file, before Orca
        # would start one inside its own namespace.
        subprocess.run(["speech-dispatcher", "--spawn"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        q.wait_for("the speech service", capture.service_pid)
        self.process = subprocess.Popen(
            ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child",
             "orca", "--user-prefs", prefs, "--enable", "speech,key-echo",
             "--disable", "braille,sound"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.wait_said("Screen reader on.", since=0, timeout=60)
        except Exception:
            self.stop()
            raise

    def __enter__(self):
        return self

    def __exit__(self, kind, *exc):
        self.stop()
        if kind is not None:
            # What was heard, and when, is what a failure here needs explained.
            start = self.capture.heard()[0][1] if self.capture.heard() else 0
            for speaker, at, text in self.capture.heard():
                print(f"HEARD {at - start:8.2f} {speaker:8} {text[:100]!r}")
        return False

    def said(self, since):
        """(seconds after `since`, text) of everything Orca began saying from then on."""
        return [(at - since, text) for speaker, at, text in self.capture.heard()
                if speaker == "orca" and at >= since]

    def wait_said(self, text, since, timeout=q.DEFAULT_TIMEOUT, exact=False):
        """Seconds from `since` until Orca began saying `text` (or something containing it)."""
        def delay():
            return next((after for after, said in self.said(since)
                         if (said.strip() == text if exact else text in said)), None)
        try:
            return q.wait_for(f"Orca saying {text!r}", delay, timeout)
        except q.E2EFailure as failure:
            raise q.E2EFailure(f"{failure}; it said {[t for _, t in self.said(since)]}")

    def wait_quiet(self, seconds=1.5):
        """Until Orca has begun nothing new for `seconds`."""
        def quiet():
            said = self.said(0)
            return not said or time.time() - said[-1][0] >= seconds
        q.wait_for(f"Orca quiet for {seconds} s", quiet)

    def stop(self):
        q.stop_process(self.process)


def client_said(capture, since=0):
    return [text for speaker, at, text in capture.heard() if speaker == "quorinth" and at >= since]


def client_said_whole(capture, since=0):
    """What the client said to its end, in order, that ended after `since`."""
    return [text for speaker, at, text in capture.heard_whole()
            if speaker == "quorinth" and at >= since]


def wait_heard_whole(capture, lines, since=0):
    """Until the client has said each of `lines` to its end, in that order (other speech may come
    between); answers when the last of them ended."""
    def done():
        whole = [(at, text) for speaker, at, text in capture.heard_whole()
                 if speaker == "quorinth" and at >= since]
        at = None
        rest = iter(whole)
        for line in lines:
            at = next((end for end, text in rest if text == line), None)
            if at is None:
                return None
        return at
    try:
        return q.wait_for(f"{lines!r} said whole in order", done)
    except q.E2EFailure as failure:
        raise q.E2EFailure(f"{failure}; said whole {client_said_whole(capture, since)}")


def flood_numbers(lines):
    return [int(text.split()[2]) for text in lines if text.startswith("Flood line ")]


def menu_keys(client, menu, item):
    """The keys that reach `item` (a label's beginning) of the top-level `menu` from the menu
    bar opened on Alt, with the first menu open."""
    bar = client.find(Atspi.Role.MENU_BAR, showing=False)
    menus = [child for child in q._children(bar) if child.get_role() == Atspi.Role.MENU]
    names = [child.get_name().replace("_", "") for child in menus]
    where = names.index(menu)
    items = [child.get_name() for child in q._children(menus[where])]
    row = next(i for i, name in enumerate(items) if name.replace("_", "").startswith(item))
    return ["Right"] * where + ["Down"] * (row + 1)


def gated_flood(client, entry, output, world, orca):
    """Asks for forty lines that arrive once Orca has finished echoing the typing and Enter:
    anything Orca says after they arrived cuts their reading short, as it should."""
    asked = time.time()
    q.submit(client, entry, output, "@gated @flood 40")
    orca.wait_said("return", asked, exact=True)
    orca.wait_quiet()
    world.open_gate()
    q.wait_shown(client, output, "Flood line 40 of 40.")


def test_orca_is_heard_over_a_flood_and_lands_on_the_newest_line(app_dir):
    with q.World() as world, q.SpeechCapture(seconds_per_utterance=0.3,
                                             speakers=("quorinth", "orca")) as capture, \
            Orca(capture) as orca:
        client, entry, output = q.start_on(world, app_dir)
        with client:
            gated_flood(client, entry, output, world, orca)
            capture.wait_for_utterance("Flood line 2 of 40.")
            asked = time.time()
            client.keys("Tab")
            assert "Flood line 40 of 40." not in client_said(capture), "the flood was over"
            tab = orca.wait_said("Output read only text.", asked)
            print(f"FIGURE Orca announced Tab {tab:.2f} s after it during a flood "
                  "(one client utterance takes 0.3 s)")
            assert tab < HEARD_WITHIN, tab
            # The caret lands on the newest line, which Orca reads after the pane's name.
            assert orca.wait_said("Flood line 40 of 40.", asked) >= tab
            # The flood goes on where Orca cut in, once the keys have paused, until Control.
            before = len(flood_numbers(client_said_whole(capture)))
            q.wait_for("the flood read on after Orca", lambda: len(
                flood_numbers(client_said_whole(capture))) >= before + 2)
            silenced = time.time()
            client.keys("Control_L")
            # What had gone out as the key came may still begin; nothing after.
            q.pump(2.5)
            assert not [at for speaker, at, text in capture.heard()
                        if speaker == "quorinth" and at > silenced + 1.0], "Control silenced it"
            first_flood = flood_numbers(client_said_whole(capture))
            assert first_flood == list(range(1, len(first_flood) + 1)), first_flood

            client.keys("Tab")
            client.wait_focused(entry)
            second_flood = time.time()
            gated_flood(client, entry, output, world, orca)
            q.wait_for("the second flood read", lambda: "Flood line 2 of 40." in client_said(
                capture, second_flood))
            asked = time.time()
            client.keys("s")
            assert "Flood line 40 of 40." not in client_said(capture, second_flood)
            echo = orca.wait_said("s", asked, exact=True)
            print(f"FIGURE Orca echoed a typed key {echo:.2f} s after it while the client read "
                  "a flood")
            assert echo < HEARD_WITHIN, echo
            # Typing paused the reading; nothing of it is lost.
            cut_at = len(flood_numbers(client_said_whole(capture, second_flood)))
            q.wait_for("the second flood read on after the key", lambda: len(
                flood_numbers(client_said_whole(capture, second_flood))) >= cut_at + 2)

            # Server text is spoken by the client, each line whole once and in order; Orca says
            # none of it but the line it reads where the caret landed.
            by_orca = [text for _, text in orca.said(0) if "Flood line " in text or
                       "Demo World, a small" in text]
            assert by_orca == ["Flood line 40 of 40."], by_orca
            second = flood_numbers(client_said_whole(capture, second_flood))
            assert second == list(range(1, len(second) + 1)), second
            assert "Welcome to the Demo World, a small place to try the client." in \
                client_said_whole(capture)
            q.close_connected(client)


def test_orca_started_first_hears_everything_on_the_path_through_the_start_up_menu(app_dir):
    """The usual start: Orca runs, the client asks for the session, the player picks it. Orca
    announces each window and focus as it appears, cutting the client short each time."""
    with q.World() as world, q.SpeechCapture(seconds_per_utterance=0.2,
                                             speakers=("quorinth", "orca")) as capture, \
            Orca(capture) as orca:
        world.use_in(app_dir)
        os.remove(app_dir.file("last_session_Default.txt"))
        with q.Client(app_dir) as client:
            client.wait_focused(client.by_id("choice_input", showing=True))
            menu = [f"[{n}]: {entry}" for n, entry in enumerate(
                ["Default", "Add A New Session", "Remove A Session", "Exit"], 1)]
            menu.append("Make a selection:")
            wait_heard_whole(capture, menu)
            chosen = time.time()
            client.type("1")
            client.keys("Return")

            output, entry = client.by_id("output"), client.by_id("input")
            q.wait_shown(client, output, "*** Connected ***")
            q.pump()
            # As the banner shows, not at the clock's next tick.
            frame = client.frame("Demo World")
            assert ("label", "Connection: Connected") in client.named(frame)
            shown = q.wait_shown(client, output, "Exits: north, east.")
            first_room = [line.strip() for line in shown.splitlines() if line.strip()]
            wait_heard_whole(capture, first_room, since=chosen)

            # Orca's status bar command is its modifier with Enter on the keypad, twice.
            client.settle_focus(entry)
            orca.wait_quiet(0.5)
            asked = time.time()
            subprocess.run(["xdotool", "key", "--clearmodifiers", "--delay", "80",
                            "Insert+KP_Enter", "Insert+KP_Enter"], check=True)
            found = orca.wait_said("Connection: Connected statusbar", asked)
            assert not [text for _, text in orca.said(asked) if "not found" in text]
            print(f"FIGURE Orca read the status bar {found:.2f} s after its command")

            # A switch chosen from the menu bar, by the keys.
            orca.wait_quiet(0.5)
            asked = time.time()
            keys = menu_keys(client, "Display", "Blank lines")
            client.keys("Alt_L")
            menu_bar = orca.wait_said("File menu", asked)
            print(f"FIGURE Orca announced the File menu {menu_bar:.2f} s after Alt")
            assert menu_bar < HEARD_WITHIN, menu_bar
            client.keys(*keys)
            orca.wait_said("Blank lines in output", asked)
            client.keys("Return")
            toggle = ["Blank lines in the output window are now hidden"]
            wait_heard_whole(capture, toggle, since=asked)

            # A search that finds nothing answers aloud once the dialog has gone.
            client.wait_focused(entry)
            asked = time.time()
            client.keys("ctrl+f")
            dialog = client.find(name="Search Output or Command History")
            q.wait_for("the search field focused", lambda: any(
                node.get_role() == Atspi.Role.TEXT and client.is_focused(node)
                for node in q.walk(dialog)))
            client.type("zzqx")
            client.keys("Return")
            search = ["No match found in command history."]
            wait_heard_whole(capture, search, since=asked)

            # All of it, in the order it was said.
            wait_heard_whole(capture, menu + first_room + toggle + search)

            # Control silences the client, a flood and all.
            q.submit(client, entry, output, "@flood 30")
            capture.wait_for_utterance("Flood line 3 of 30.")
            silenced = time.time()
            client.keys("Control_L")
            q.pump(2.5)
            late = [text for speaker, at, text in capture.heard()
                    if speaker == "quorinth" and at > silenced + 1.0]
            assert not late, late
            q.close_connected(client)


def test_orca_reads_each_row_the_arrows_reach_in_the_choice_menu(app_dir):
    with q.SpeechCapture(speakers=("quorinth", "orca")) as capture, Orca(capture) as orca:
        with q.Client(app_dir, exe=PROBE,
                      args=["menu", "--quiet", "one", "two", "three"]) as client:
            client.wait_focused(client.by_id("choice_input", showing=True))
            for key, row in (("Up", "[1]: one."), ("Down", "[2]: two."),
                             ("Down", "[3]: three."), ("Up", "[2]: two.")):
                asked = time.time()
                client.keys(key)
                delay = orca.wait_said(row, asked)
                assert delay < HEARD_WITHIN, (key, row, delay)


if __name__ == "__main__":
    q.run([test_orca_is_heard_over_a_flood_and_lands_on_the_newest_line,
           test_orca_started_first_hears_everything_on_the_path_through_the_start_up_menu,
           test_orca_reads_each_row_the_arrows_reach_in_the_choice_menu])
