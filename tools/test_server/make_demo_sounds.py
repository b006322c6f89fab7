#!/usr/bin/env python3
"""Writes the demo world's sounds, short generated tones, under FOLDER/sounds.

Usage: python3 tools/test_server/make_demo_sounds.py FOLDER

The chime has three variants, so a request for "sounds/demo/chime.wav" picks one at random. The
menus' sounds, Misc/Prompt.ogg and Misc/Cancel.ogg, are Ogg Vorbis as on a real server's sound
pack, encoded with oggenc (vorbis-tools); without it they are left out and the menus are silent.
"""

import math
import os
import shutil
import struct
import subprocess
import sys
import wave

RATE = 48000


def tone(path, notes, seconds=0.25, volume=0.3):
    frames = bytearray()
    for frequency in notes:
        count = int(RATE * seconds)
        for i in range(count):
            fade = min(1.0, (count - i) / (RATE * 0.05))  # no click at the end
            sample = volume * fade * math.sin(2 * math.pi * frequency * i / RATE)
            frames += struct.pack("<h", int(sample * 32767))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))


def ogg(path, notes, seconds=0.12):
    """An Ogg Vorbis tone, encoded from a temporary WAV beside it."""
    encoder = shutil.which("oggenc")
    if not encoder:
        print(f"oggenc not found; {os.path.basename(path)} left out", file=sys.stderr)
        return
    source = path + ".tmp.wav"
    tone(source, notes, seconds=seconds)
    try:
        subprocess.run([encoder, "--quiet", "-o", path, source], check=True)
    finally:
        os.remove(source)


def main():
    folder = os.path.join(sys.argv[1], "sounds", "demo")
    os.makedirs(folder, exist_ok=True)
    tone(os.path.join(folder, "step.wav"), [180], seconds=0.08)
    tone(os.path.join(folder, "chime.wav"), [880, 1320])
    tone(os.path.join(folder, "chime1.wav"), [988, 1480])
    tone(os.path.join(folder, "chime2.wav"), [784, 1175])
    misc = os.path.join(sys.argv[1], "sounds", "Misc")
    os.makedirs(misc, exist_ok=True)
    for name, notes in (("Prompt.ogg", [660, 990]), ("Cancel.ogg", [440, 330])):
        if not os.path.exists(os.path.join(misc, name)):
            ogg(os.path.join(misc, name), notes)
    return 0


if __name__ == "__main__":
    sys.exit(main())
