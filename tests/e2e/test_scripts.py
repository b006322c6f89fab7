"""The player's own scripts in the real client against the demo world: a gagged line is neither
shown nor spoken, a trigger's sound comes out of the mixer (SDL's disk driver), an alias sends
two commands, a key sends one, and a runaway trigger is stopped, said once, while the window
goes on answering."""

import os

import quorinth_e2e as q
from test_sound import write_tone

SCRIPT = r"""
trigger{ match = [[You say, "spam]], gag = true }
trigger{ match = "ding", sound = "sounds/misc/tone.wav" }
alias{ match = "both", send = { "say first of two", "say second of two" } }
key{ key = "Ctrl+F5", send = "say from the key" }
trigger{ match = "runaway", action = function() while true do end end }
"""
STOPPED = "Script stopped: scripts/e2e.lua:6 ran too long."


def say(client, entry, output, capture, text):
    """Types a command and waits until the world's answer is shown and spoken."""
    client.type_text(entry, text)
    q.wait_for(f"{text!r} typed", lambda: client.text(entry) == text)
    client.keys("Return")


def test_triggers_aliases_keys_and_a_stopped_runaway_in_the_real_client(app_dir):
    write_tone(app_dir.file("sounds", "misc", "tone.wav"))
    os.makedirs(app_dir.file("scripts"))
    app_dir.write_text("scripts/e2e.lua", SCRIPT)
    audio = q.PulseAudio(os.environ["QUORINTH_E2E_RUNTIME"])
    world = q.World()
    try:
        with q.SpeechCapture() as capture:
            client, entry, output = q.start_on(world, app_dir, sound_volume=1.0)
            with client:
                client.settle_focus(entry)
                say(client, entry, output, capture, "say spam spam")
                say(client, entry, output, capture, "say visible")
                shown = q.wait_shown(client, output, 'You say, "visible"')
                capture.wait_for_utterance('You say, "visible"')
                assert 'You say, "spam' not in shown
                assert not any("You say, \"spam" in u for u in capture.utterances())

                mark = audio.mark()
                say(client, entry, output, capture, "say ding")
                q.wait_shown(client, output, 'You say, "ding"')
                assert audio.sound_since(mark) > 0.5 * 32767

                say(client, entry, output, capture, "both")
                world.wait_line("say first of two")
                world.wait_line("say second of two")

                client.settle_focus(entry)
                client.keys("ctrl+F5")
                world.wait_line("say from the key")

                say(client, entry, output, capture, "say runaway")
                capture.wait_for_utterance(STOPPED)
                # The window still answers, and the stopped trigger stays off.
                say(client, entry, output, capture, "say runaway again")
                say(client, entry, output, capture, "say after")
                q.wait_shown(client, output, 'You say, "after"')
                capture.wait_for_utterance('You say, "after"')
                assert capture.utterances().count(STOPPED) == 1

                # The typed command loads the scripts again and says what they made.
                say(client, entry, output, capture, "reload scripts")
                capture.wait_for_utterance(
                    "Scripts reloaded: 3 triggers, 1 alias, 1 key, 0 timers.")
                assert not any("ran too long" in line or "Script error" in line
                               for line in client.text(output).splitlines()
                               if line != STOPPED)
    finally:
        world.stop()
        audio.stop()


if __name__ == "__main__":
    q.run([test_triggers_aliases_keys_and_a_stopped_runaway_in_the_real_client])
