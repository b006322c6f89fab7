"""Pressing Control silences the client's own speech: a flood that is still being read is
dropped, and the next server line is spoken again."""

import quorinth_e2e as q


def test_control_drops_speech_queued_before_it(app_dir):
    world = q.World()
    try:
        world.use_in(app_dir)
        with q.SpeechCapture(seconds_per_utterance=0.3) as capture:
            with q.Client(app_dir) as client:
                output = client.by_id("output")
                entry = client.by_id("input")
                q.wait_for("the banner", lambda: "*** Connected ***" in client.text(output))
                client.type_text(entry, "@flood 40")
                q.wait_for("the line typed", lambda: client.text(entry) == "@flood 40")
                client.keys("Return")
                q.wait_for("the flood shown", lambda: "Flood line 40 of 40." in client.text(output))
                capture.wait_for_utterance("Flood line 2 of 40.")
                client.keys("Control_L")
                heard = len(capture.utterances())
                q.pump(3)  # ten more utterances' time
                assert len(capture.utterances()) <= heard + 1, "one may be under way"
                assert "Flood line 40 of 40." not in capture.utterances()
                client.type_text(entry, "say still here")
                q.wait_for("the line typed", lambda: client.text(entry) == "say still here")
                client.keys("Return")
                capture.wait_for_utterance('You say, "still here"')
    finally:
        world.stop()


if __name__ == "__main__":
    q.run([test_control_drops_speech_queued_before_it])
