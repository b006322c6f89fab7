"""Sounds the server asks for, heard for real: the client plays through a real PulseAudio in the
sandbox, and the test records what reaches its null sink and measures how loud and how long
each requested sound came out."""

import array
import json
import math
import os
import subprocess
import time
import wave

import quorinth_e2e as q
from gi.repository import Atspi

GREETING = ["Welcome to the sound test."]
AMPLITUDE = 0.8
FULL = AMPLITUDE * 32767


def write_tone(path, seconds=0.3, frequency=440, rate=48000):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    samples = array.array("h", (int(FULL * math.sin(2 * math.pi * frequency * i / rate))
                                for i in range(int(rate * seconds))))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(samples.tobytes())


def sound_errors(app_dir):
    """Error log lines of the player and the mixer (the refused TLS port has its own)."""
    if not app_dir.exists("errors.txt"):
        return []
    words = ("Audio", "Mixer", "Sound not found", "Error loading", "Playback", "play_sound")
    return [line for line in app_dir.read_text("errors.txt").splitlines()
            if any(word in line for word in words)]


def start(app_dir, audio, settings):
    server = q.LineServer(GREETING)
    q.use_server(app_dir, server.port, settings=settings)
    client = q.Client(app_dir)
    output = client.by_id("output")
    q.wait_for("the greeting", lambda: GREETING[0] in client.text(output))
    q.wait_for("the client's stream on the sound server", audio.sink_inputs)
    return server, client, output


def request(server, client, output, path, marker):
    server.broadcast(f"#$#client | sound_path | {path}", marker)
    q.wait_for(marker, lambda: marker in client.text(output))


def test_requested_sounds_play_at_the_volume_and_offset_and_not_while_sound_is_off(app_dir):
    write_tone(app_dir.file("sounds", "misc", "tone.wav"))
    audio = q.PulseAudio(os.environ["QUORINTH_E2E_RUNTIME"])
    server, client, output = start(app_dir, audio, {"sound_volume": 0.5})
    try:
        mark = audio.mark()
        # The server writes the folder with a capital letter; the file is in "sounds/misc".
        request(server, client, output, "Sounds/Misc/tone.wav", "first")
        half = audio.sound_since(mark)
        assert abs(half - FULL * 0.5) < FULL * 0.06, half

        app_dir.write_json("offsets.json", {"tone": -30})
        mark = audio.mark()
        request(server, client, output, "sounds/misc/tone.wav", "softer")
        softer = audio.sound_since(mark)
        assert abs(softer / half - 0.4) < 0.06, (softer, half)

        entry = client.by_id("input")
        client.settle_focus(entry)
        client.keys("F10")  # 0.5 -> 0.6, still 30 points down
        q.wait_for("the new volume", lambda: app_dir.read_json("settings.json")["sound_volume"]
                   > 0.55)
        mark = audio.mark()
        request(server, client, output, "sounds/misc/tone.wav", "louder")
        louder = audio.sound_since(mark)
        assert abs(louder / half - 0.6) < 0.06, (louder, half)

        client.keys("F11")
        q.wait_for("sound off", lambda: app_dir.read_json("settings.json")["sound_status"]
                   is False)
        mark = audio.mark()
        request(server, client, output, "sounds/misc/tone.wav", "while off")
        time.sleep(1.0)
        assert audio.peak_since(mark) == 0
        assert sound_errors(app_dir) == []
    finally:
        client.stop()
        server.stop()
        audio.stop()


def test_the_device_stays_open_through_silence_and_sounds_play_whole(app_dir):
    # A cache of one sound: the next request pushes a playing sound out of it.
    write_tone(app_dir.file("sounds", "misc", "long.wav"), seconds=1.5)
    write_tone(app_dir.file("sounds", "misc", "tone.wav"))
    audio = q.PulseAudio(os.environ["QUORINTH_E2E_RUNTIME"])
    server, client, output = start(app_dir, audio, {"sound_volume": 1.0, "sound_cache_max": 1})
    try:
        mark = audio.mark()
        request(server, client, output, "sounds/misc/long.wav", "long")
        request(server, client, output, "sounds/misc/tone.wav", "short")
        q.wait_for("the long sound to end", lambda: audio.loud_seconds_since(mark) > 1.4
                   and audio.peak_since(audio.mark() - q.PulseAudio.RATE) == 0, timeout=10)
        assert audio.loud_seconds_since(mark) > 1.45, audio.loud_seconds_since(mark)

        # Silence pauses the device; it stays open, and the next sound plays from its start.
        streams = audio.sink_inputs()
        q.wait_for("the device paused", lambda: "[AUDIO] Device paused" in client.stdout())
        assert audio.sink_inputs() == streams and len(streams) == 1, (streams, audio.sink_inputs())
        mark = audio.mark()
        request(server, client, output, "sounds/misc/tone.wav", "after silence")
        assert audio.sound_since(mark) > FULL * 0.9
        assert 0.27 < audio.loud_seconds_since(mark) < 0.33, audio.loud_seconds_since(mark)
        assert audio.sink_inputs() == streams, "the same stream, never closed and opened again"
        assert sound_errors(app_dir) == []
    finally:
        client.stop()
        server.stop()
        audio.stop()


def test_the_sound_buffer_key_restarts_the_mixer_and_sounds_still_play(app_dir):
    write_tone(app_dir.file("sounds", "misc", "tone.wav"))
    audio = q.PulseAudio(os.environ["QUORINTH_E2E_RUNTIME"])
    server, client, output = start(app_dir, audio, {"sound_volume": 1.0})
    try:
        client.settle_focus(client.by_id("input"))
        client.keys("alt+b")
        q.wait_for("the new buffer size",
                   lambda: "Sound buffer size is now a more safe 512." in client.text(output))
        assert app_dir.read_json("settings.json")["buffer_value"] == 512
        assert "Opening the mixer, chunk=512" in open(client.stdout_path).read()
        mark = audio.mark()
        request(server, client, output, "sounds/misc/tone.wav", "after the restart")
        assert audio.sound_since(mark) > FULL * 0.9
        assert sound_errors(app_dir) == []
    finally:
        client.stop()
        server.stop()
        audio.stop()


def test_the_start_up_menu_plays_its_ogg_prompt_found_in_a_lower_case_folder(app_dir):
    # The menu asks for "Sounds/Misc/Prompt.ogg"; this sound pack spells everything in lower case.
    source = app_dir.file("prompt.wav")
    write_tone(source)
    os.makedirs(app_dir.file("sounds", "misc"))
    subprocess.run(["oggenc", "--quiet", "-o", app_dir.file("sounds", "misc", "prompt.ogg"),
                    source], check=True)
    app_dir.write_json("sessions/Main.json", {"session_name": "Main", "game_name": "Test"})
    audio = q.PulseAudio(os.environ["QUORINTH_E2E_RUNTIME"])
    mark = audio.mark()
    try:
        with q.Client(app_dir) as client:
            client.by_id("choice_input", showing=True)
            # Ogg is lossy: the level is near, not at, half the tone's.
            assert abs(audio.sound_since(mark) - FULL * 0.5) < FULL * 0.1
            assert sound_errors(app_dir) == []
    finally:
        audio.stop()


def test_the_typed_offsets_command_opens_the_offset_manager(app_dir):
    app_dir.write_json("offsets.json", {"door": -20})
    server = q.LineServer(GREETING)
    q.use_server(app_dir, server.port)
    with q.SpeechCapture() as capture, q.Client(app_dir) as client:
        try:
            output = client.by_id("output")
            q.wait_for("the greeting", lambda: GREETING[0] in client.text(output))
            entry = client.by_id("input")

            def pick(option):
                picker = client.by_id("single_choice")
                assert picker.get_name() == "Select an option:"
                client.select_row(picker, option)
                client.click(client.find(Atspi.Role.PUSH_BUTTON, "OK",
                                         root=client.frame("Sound Offset Manager")))

            client.settle_focus(entry)
            client.type("offsets")
            client.keys("Return")
            pick("List offsets")
            capture.wait_for_utterance("door:    (-20)")
            pick("Exit")
            capture.wait_for_utterance("Exiting sound offset manager.")
            assert server.lines() == [], "the command never reaches the server"
        finally:
            server.stop()


if __name__ == "__main__":
    q.run([test_requested_sounds_play_at_the_volume_and_offset_and_not_while_sound_is_off,
           test_the_device_stays_open_through_silence_and_sounds_play_whole,
           test_the_sound_buffer_key_restarts_the_mixer_and_sounds_still_play,
           test_the_start_up_menu_plays_its_ogg_prompt_found_in_a_lower_case_folder,
           test_the_typed_offsets_command_opens_the_offset_manager])
