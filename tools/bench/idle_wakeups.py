"""Figures for a connected client with nothing to do: how often each of its threads wakes and how
much CPU it uses while the server stays silent. Counted from /proc: a wake-up is a voluntary
context switch (the thread slept in poll or a timed wait and was woken). CPU is the time on a
processor from each thread's schedstat, in nanoseconds: utime + stime come in 10 ms clock ticks,
too coarse for a client that runs for a fraction of a millisecond at a time.

Run it in the end-to-end sandbox (private network, display and accessibility bus):
  tests/e2e/sandbox.sh build/<preset>/apps/client/quorinth tools/bench/idle_wakeups.py [SECONDS] \
      [--pulse]
With --pulse the client plays through a real PulseAudio started in the sandbox (its audio device
open, paused while nothing plays); without it, through SDL's silent device. SECONDS (default 10) is the measured stretch; it starts after 5 quiet seconds, and nothing asks
the client anything through the accessibility tree meanwhile. With QUORINTH_IDLE_PID_FILE set,
the client's pid is written there before the stretch (for a profiler to attach). No speech service runs. A release
build gives the figure a player sees; a development build adds little while idle.
Figures, not a test: nothing passes or fails.
"""

import os
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

import quorinth_e2e as q  # noqa: E402


def thread_counts(pid):
    """{thread id: (name, voluntary switches, involuntary switches, CPU seconds)} of every
    thread."""
    out = {}
    task = f"/proc/{pid}/task"
    for tid in os.listdir(task):
        try:
            with open(f"{task}/{tid}/status") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
            cpu = cpu_seconds(f"{task}/{tid}")
        except (FileNotFoundError, ProcessLookupError):
            continue
        out[tid] = (fields["Name"].strip(), int(fields["voluntary_ctxt_switches"]),
                    int(fields["nonvoluntary_ctxt_switches"]), cpu)
    return out


def cpu_seconds(task):
    """Time on a processor of one thread, given its /proc task folder."""
    with open(f"{task}/schedstat") as f:
        return int(f.read().split()[0]) / 1e9


def process_cpu(counts):
    return sum(cpu for _, _, _, cpu in counts.values())


def no_speech_service():
    config = os.path.join(os.environ["XDG_CONFIG_HOME"], "speech-dispatcher")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "speechd.conf"), "w") as f:
        f.write("DisableAutoSpawn\n")


def measure(app_dir, seconds, pulse=False):
    world = q.World("--silent", guest=False)
    no_speech_service()
    # With --pulse the client plays through a real PulseAudio (its device stays open, paused
    # while silent) instead of SDL's silent device.
    sound_server = q.PulseAudio(os.environ["QUORINTH_E2E_RUNTIME"]) if pulse else None
    try:
        client, _, _ = q.start_on(world, app_dir)
        with client:
            pid = client.process.pid
            time.sleep(5)
            pid_file = os.environ.get("QUORINTH_IDLE_PID_FILE")
            if pid_file:
                with open(pid_file, "w") as f:
                    f.write(f"{pid}\n")
            before = thread_counts(pid)
            started = time.monotonic()
            time.sleep(seconds)
            after = thread_counts(pid)
            elapsed = time.monotonic() - started
            streams = sound_server.sink_inputs() if sound_server else None
            client.request_close()
            client.click(client.find(Atspi.Role.PUSH_BUTTON, "Yes"))
            client.wait_exit(120)
    finally:
        world.stop()
        if sound_server:
            sound_server.stop()
    if sound_server:
        print(f"PulseAudio beside the client; the client's streams during the stretch: {streams}")

    print(f"connected and silent for {elapsed:.1f} s")
    # Threads that ended within the stretch are left out; none do while the client is idle.
    lasting = {tid: row for tid, row in after.items() if tid in before}
    cpu = process_cpu(lasting) - process_cpu({tid: before[tid] for tid in lasting})
    print(f"CPU: {cpu / elapsed * 100:.3f} % of a core ({cpu * 1000 / elapsed:.2f} ms a second)")
    total = 0.0
    rows = []
    for tid, (name, voluntary, involuntary, cpu) in after.items():
        if tid not in before:
            continue
        woke = (voluntary - before[tid][1]) / elapsed
        total += woke
        rows.append((woke, tid, name, (involuntary - before[tid][2]) / elapsed,
                     (cpu - before[tid][3]) / elapsed * 100))
    print(f"wake-ups: {total:.1f} a second in all threads")
    for woke, tid, name, preempted, share in sorted(rows, reverse=True):
        marker = " (interface thread)" if tid == str(pid) else ""
        print(f"  {name:<16} {woke:7.1f}/s woken, {preempted:5.1f}/s preempted, "
              f"{share:6.3f} % CPU{marker}")


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    seconds = float(args[0]) if args else 10.0
    display = q.Display(os.environ["QUORINTH_E2E_RUNTIME"])
    app_dir = None
    try:
        Atspi.init()
        app_dir = q.AppDir()
        measure(app_dir, seconds, pulse="--pulse" in sys.argv)
    finally:
        if app_dir:
            app_dir.remove()
        display.stop()


if __name__ == "__main__":
    main()
