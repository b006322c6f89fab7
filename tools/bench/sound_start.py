"""How soon a sound is heard after 10 s of silence, with the audio device paused while idle
against closed while idle, through a real PulseAudio: starts one inside the end-to-end sandbox
(a null sink, recorded from its monitor) and runs sound_start_bench beside it.

  tests/e2e/sandbox.sh build/release/tools/bench/sound_start_bench tools/bench/sound_start.py \\
      [ROUNDS] [SILENCE_SECONDS]
Figures, not a test: nothing passes or fails.
"""

import os
import subprocess
import sys

import quorinth_e2e as q  # noqa: E402


def main():
    sound_server = q.PulseAudio(os.environ["QUORINTH_E2E_RUNTIME"])
    try:
        # sandbox.sh hands its first argument on as the executable under test.
        subprocess.run([os.environ["QUORINTH_E2E_EXE"], *sys.argv[1:]], check=False)
    finally:
        sound_server.stop()


if __name__ == "__main__":
    main()
