"""How long the window leaves a player waiting while a hostile or broken server sends what no
game sends: one letter under 100,000 and under 500,000 combining marks, bursts of 1 MiB lines
with no break opportunity (digits, and letters without spaces), 1 MiB lines with a colour for
every letter, and buffer lines of 9 MB. For each shape a fresh client connects to the demo world,
which sends the shape and then "Hostile shape done."; the script asks the window for the end of
the output pane every 50 ms, as a screen reader keeps asking, and prints the longest wait for an
answer, the time until the line after the shape was shown, and how long a close took after it.

Run it in the end-to-end sandbox, with a second build to compare in the same run:
  tests/e2e/sandbox.sh build/release/apps/client/quorinth tools/bench/hostile_shapes.py \\
      [--before=OTHER_EXECUTABLE] [--cap=SECONDS] [SHAPE ...]
SHAPE is one of marks100k, marks500k, digits, letters, ansi, buffer (all by default). A client
that has not shown the line after its shape within --cap seconds (default 180) is ended, and its
figure printed as more than the cap. Figures, not a test: nothing passes or fails.
"""

import os
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

import quorinth_e2e as q  # noqa: E402

SHAPES = {
    "marks100k": "@hostile marks 100000",
    "marks500k": "@hostile marks 500000",
    "digits": "@hostile digits 8",
    "letters": "@hostile letters 8",
    "ansi": "@hostile ansi 8",
    "buffer": "@hostile buffer 4",
    # The same digits as lines of the display limit, for comparison.
    "digits16k": "@hostile digits 512 16384",
    "digits1k": "@hostile digits 8192 1024",
    "digits4k": "@hostile digits 2048 4096",
    "digits128k": "@hostile digits 64 131072",
}
DONE = "Hostile shape done."


def no_speech_service():
    config = os.path.join(os.environ["XDG_CONFIG_HOME"], "speech-dispatcher")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "speechd.conf"), "w") as f:
        f.write("DisableAutoSpawn\n")


def run_shape(exe, command, cap):
    """(longest wait, until shown, close seconds), each None where the cap was reached."""
    os.environ["QUORINTH_E2E_EXE"] = exe
    world = q.World("--silent", guest=False)
    app_dir = q.AppDir()
    try:
        client, entry, output = q.start_on(world, app_dir)
        with client:
            client.type_text(entry, command)
            q.wait_for("the command typed", lambda: client.text(entry) == command)
            client.keys("Return")
            try:
                longest, shown = q.window_waits(client, output, DONE, timeout=cap)
            except q.E2EFailure:
                client.process.kill()
                client.process.wait()
                return None, None, None
            asked = time.monotonic()
            client.request_close()
            try:
                client.click(client.find(Atspi.Role.PUSH_BUTTON, "Yes", timeout=cap))
                client.wait_exit(cap)
                closed = time.monotonic() - asked
            except q.E2EFailure:
                client.process.kill()
                client.process.wait()
                closed = None
            return longest, shown, closed
    finally:
        world.stop()
        app_dir.remove()


def figure(value, cap):
    return f"> {cap:.0f} s" if value is None else f"{value:.2f} s"


def main():
    before = next((a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--before=")), None)
    cap = next((float(a.split("=", 1)[1]) for a in sys.argv[1:] if a.startswith("--cap=")), 180.0)
    wanted = [a for a in sys.argv[1:] if not a.startswith("--")] or list(SHAPES)
    after = os.environ["QUORINTH_E2E_EXE"]
    builds = ([("before", os.path.abspath(before))] if before else []) + [("after", after)]
    display = q.Display(os.environ["QUORINTH_E2E_RUNTIME"])
    no_speech_service()
    rows = []
    try:
        Atspi.init()
        for shape in wanted:
            for label, exe in builds:
                longest, shown, closed = run_shape(exe, SHAPES[shape], cap)
                rows.append((shape, label, longest, shown, closed))
                print(f"{shape:10} {label:6} longest wait {figure(longest, cap):>9}, "
                      f"shown after {figure(shown, cap):>9}, closed after "
                      f"{figure(closed, cap):>9}", flush=True)
    finally:
        display.stop()
    print("\nshape      build  longest wait  line after the shape shown  close")
    for shape, label, longest, shown, closed in rows:
        print(f"{shape:10} {label:6} {figure(longest, cap):>12}  {figure(shown, cap):>26}  "
              f"{figure(closed, cap):>7}")


if __name__ == "__main__":
    main()
