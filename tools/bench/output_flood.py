"""Figures for a flood of coloured server text through the real client: how long until the
last line is on screen, the client's peak memory, and how responsive the window stays, measured
from outside as a screen reader meets it: keys typed into the input pane during the flood and
how long until they show, and the longest single accessibility call (each waits for the
interface thread). A development build adds the profiler's per-stage figures.

Run it in the end-to-end sandbox (private network, display and accessibility bus):
  tests/e2e/sandbox.sh build/<preset>/apps/client/quorinth tools/bench/output_flood.py \\
      [LINES] [--speech] [--scrollback=N] [--rounds=K] [--plain] [--triggers=N [--pairs=P]]
LINES defaults to 200000; --plain sends them without colours (each coloured line is three runs,
two of them tagged, which the toolkit inserts and lays out apart). --scrollback sets the most
lines the pane keeps (the setting "output_scrollback_lines"; without it the client's default). --rounds cuts the flood into K
commands, each sent once the one before is on screen, as a long session brings its lines: the
peak memory is then the pane's, without the (bounded) text read ahead of it. Without --speech no speech service runs and the client is silent;
with it, speech goes to speech-dispatcher's capture module in fast-reader mode (one utterance
per update; the module starts one process per utterance, which then competes for the CPU).
--triggers=N runs the flood without scripts and then with N player's triggers (a mix of plain
text and regular expressions, none matching a flood line but one, which gags every hundredth),
P times each in turn (default 1), so the two figures are taken side by side.
With QUORINTH_FLOOD_PID_FILE set, the client's pid is written there just before the first flood
(for a profiler to attach). Figures, not a test: nothing passes or fails.
"""

import os
import re
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

import quorinth_e2e as q  # noqa: E402


def memory_kib(pid, field="VmHWM"):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    """User and system time the process has used so far, all its threads together."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def timed(call):
    """The call's answer (None when the client did not answer within the accessibility
    timeout, 25 s) and how long it took."""
    started = time.monotonic()
    try:
        value = call()
    except GLib.Error:
        value = None
    return value, time.monotonic() - started


def no_speech_service():
    config = os.path.join(os.environ["XDG_CONFIG_HOME"], "speech-dispatcher")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "speechd.conf"), "w") as f:
        f.write("DisableAutoSpawn\n")


def heard_out_of_order(utterances):
    """How many flood lines were heard, and the first heard out of its flood's order (None when
    every one came after the line before it). A new flood starts its count again."""
    heard, previous = 0, None
    for number, size in re.findall(r"Flood line (\d+) of (\d+)\.", " ".join(utterances)):
        current = (int(size), int(number))
        if previous and current[0] == previous[0] and current[1] <= previous[1]:
            return heard, f"line {number} of {size} after line {previous[1]}"
        heard, previous = heard + 1, current
    return heard, None


def round_sizes(lines, rounds):
    """The flood cut into `rounds` commands; each size differs, so each last line is new."""
    share = lines // rounds
    sizes = [share + i for i in range(rounds)]
    sizes[-1] += lines - sum(sizes)
    return sizes


def bench_triggers(count):
    """A player's script of `count` triggers as a long-time player might have them: plain
    texts and regular expressions for combat, channels and prompts. None matches a flood line
    except the last, which gags the lines numbered ...50 (one in a hundred; the flood's last line
    stays shown)."""
    words = ["orc", "goblin", "troll", "dragon", "rat", "bandit", "wolf", "spider", "knight",
             "wizard"]
    out = ["-- Written by tools/bench/output_flood.py --triggers."]
    for i in range(count - 1):
        w = words[i % len(words)]
        kind = i % 4
        if kind == 0:
            out.append(f'trigger{{ match = "The {w} {i} hits you", speak = "{w} hit" }}')
        elif kind == 1:
            out.append(f'trigger{{ match = "You feel {w}ish {i}", silent = true }}')
        elif kind == 2:
            out.append(rf'trigger{{ match = [[^(\w+) tells you about {w} {i}, "(.*)"$]], '
                       f'regex = true, speak = "%1 about {w}: %2" }}')
        else:
            out.append(rf'trigger{{ match = [[^\[(\w+)\] (\w+) slays (?:a|an|the) {w} {i}]], '
                       f'regex = true, buffer = "kills" }}')
    out.append(r'trigger{ match = [[^Flood line \d*50 of \d+\.$]], regex = true, gag = true }')
    return "\n".join(out) + "\n"


def flood(app_dir, lines, speech, scrollback=None, rounds=1, plain=False, triggers=0):
    world = q.World("--silent", guest=False)
    capture = q.SpeechCapture() if speech else None
    if not speech:
        no_speech_service()
    try:
        settings = {"fast_reader": bool(speech)}
        if scrollback is not None:
            settings["output_scrollback_lines"] = scrollback
        if triggers:
            os.makedirs(app_dir.file("scripts"), exist_ok=True)
            app_dir.write_text("scripts/bench_triggers.lua", bench_triggers(triggers))
        client, entry, output = q.start_on(world, app_dir, **settings)
        with client:
            key_delays, longest_call, typed, shown = [], 0.0, "", 0.0
            cpu_before = cpu_seconds(client.process.pid)
            pid_file = os.environ.get("QUORINTH_FLOOD_PID_FILE")
            if pid_file:
                with open(pid_file, "w") as f:
                    f.write(f"{client.process.pid}\n")
            for size in round_sizes(lines, rounds):
                command = f"@flood {size}" + ("" if plain else " colour")
                client.type_text(entry, command)
                q.wait_for("the command typed", lambda: client.text(entry) == command)
                typed = ""
                last = f"Flood line {size} of {size}."
                client.keys("Return")
                started = time.monotonic()
                while True:
                    tail, seconds = timed(lambda: client.text_tail(output, 200))
                    longest_call = max(longest_call, seconds)
                    if tail is not None and last in tail:
                        break
                    if time.monotonic() - started > 1800:
                        raise q.E2EFailure("the flood did not finish within 30 minutes")
                    # A key as a player would type it, and how long until the pane shows it.
                    typed += "k"
                    Atspi.generate_keyboard_event(0, "k", Atspi.KeySynthType.STRING)
                    pressed = time.monotonic()
                    while True:
                        text, seconds = timed(lambda: client.text(entry))
                        longest_call = max(longest_call, seconds)
                        if (text or "").endswith(typed) or time.monotonic() - pressed > 120:
                            break
                        q.pump(0.01)
                    key_delays.append(time.monotonic() - pressed)
                    q.pump(0.2)
                shown += time.monotonic() - started
                # The keys typed meanwhile are not a command.
                Atspi.EditableText.set_text_contents(entry, "")
                q.wait_for("the input pane emptied", lambda: client.text(entry) == "")
            cpu = cpu_seconds(client.process.pid) - cpu_before
            memory = memory_kib(client.process.pid)
            # Text read ahead of the pane waits in memory, so the peak can come early; what the
            # client holds once the pane has caught up is the pane's share.
            q.pump(2.0)
            settled = memory_kib(client.process.pid, "VmRSS")
            utterances = capture.utterances() if capture else []
            client.request_close()
            client.click(client.find(Atspi.Role.PUSH_BUTTON, "Yes"))
            client.wait_exit(120)
            profile_text = (app_dir.read_text("profiling.txt")
                            if app_dir.exists("profiling.txt") else "")
    finally:
        if capture:
            capture.stop()
        world.stop()

    print(f"lines: {lines} {'plain' if plain else 'coloured'} in {rounds} flood(s), "
          f"speech {'on (fast reader)' if speech else 'off'}"
          + (f", {triggers} triggers" if triggers else ", no scripts")
          + (f", pane keeps {scrollback} lines" if scrollback is not None else ""))
    print(f"shown: last line on screen {shown:.2f} s after Return (summed over the floods) "
          f"({lines / shown:,.0f} lines/s)")
    print(f"client CPU until then: {cpu:.2f} s")
    print(f"peak memory (VmHWM): {memory / 1024:.1f} MiB; "
          f"2 s after the last line (VmRSS): {settled / 1024:.1f} MiB")
    if key_delays:
        ordered = sorted(key_delays)
        print(f"keys typed during the flood: {len(ordered)}, shown after median "
              f"{ordered[len(ordered) // 2] * 1000:.0f} ms, worst {ordered[-1] * 1000:.0f} ms")
    print(f"longest accessibility call during the flood: {longest_call * 1000:.0f} ms")
    if speech:
        heard, wrong = heard_out_of_order(utterances)
        print(f"utterances heard by then: {len(utterances)}, holding {heard} flood lines, "
              + (f"OUT OF ORDER: {wrong}" if wrong else "each after the one before"))
    wanted = ("ui.drain_network_messages", "output.flush_queued", "output.update_box",
              "output.append_text", "output.thaw", "speech.speak_output_chunks")
    rows = [line for line in profile_text.splitlines()
            if line.split(" | ")[0] in wanted or line.startswith("name |")]
    if len(rows) > 1:
        print("profiler (interface thread; max_ms is the longest single call):")
        for row in rows:
            print("  " + row)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    lines = int(args[0]) if args else 200000
    speech = "--speech" in sys.argv
    plain = "--plain" in sys.argv
    rounds = next((int(a.split("=", 1)[1]) for a in sys.argv[1:]
                   if a.startswith("--rounds=")), 1)
    scrollback = next((int(a.split("=", 1)[1]) for a in sys.argv[1:]
                       if a.startswith("--scrollback=")), None)
    triggers = next((int(a.split("=", 1)[1]) for a in sys.argv[1:]
                     if a.startswith("--triggers=")), 0)
    pairs = next((int(a.split("=", 1)[1]) for a in sys.argv[1:]
                  if a.startswith("--pairs=")), 1)
    display = q.Display(os.environ["QUORINTH_E2E_RUNTIME"])
    try:
        Atspi.init()
        # Without triggers and with them in turn, each in an application folder of its own.
        runs = [0, triggers] * max(1, pairs) if triggers else [0]
        for count in runs:
            app_dir = q.AppDir()
            try:
                flood(app_dir, lines, speech, scrollback, max(1, rounds), plain, count)
            finally:
                app_dir.remove()
            print()
    finally:
        display.stop()


if __name__ == "__main__":
    main()
