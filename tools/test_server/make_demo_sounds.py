#!/usr/bin/env python3
"""Writes the demo world's sounds, short generated tones, under FOLDER/sounds/demo.

Usage: python3 tools/test_server/make_demo_sounds.py FOLDER

The chime has three variants, so a request for "sounds/demo/chime.wav" picks one at random.
"""

import math
import os
import struct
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


def main():
    folder = os.path.join(sys.argv[1], "sounds", "demo")
    os.makedirs(folder, exist_ok=True)
    tone(os.path.join(folder, "step.wav"), [180], seconds=0.08)
    tone(os.path.join(folder, "chime.wav"), [880, 1320])
    tone(os.path.join(folder, "chime1.wav"), [988, 1480])
    tone(os.path.join(folder, "chime2.wav"), [784, 1175])
    return 0


if __name__ == "__main__":
    sys.exit(main())
