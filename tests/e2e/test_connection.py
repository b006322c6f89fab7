"""The real client against the demo world on loopback: TLS first, server text shown and spoken,
typed lines reaching the server."""

import json
import os

import quorinth_e2e as q


def test_the_client_connects_over_tls_shows_and_speaks_and_sends(app_dir):
    with q.World("--guest") as world:
        world.use_in(app_dir)
        with q.SpeechCapture() as capture:
            with q.Client(app_dir) as client:
                output = client.by_id("output")
                text = q.wait_for("server text in the output pane",
                                  lambda: client.text(output).strip() and client.text(output))
                assert "\xff" not in text
                first = text.strip().splitlines()[0]
                capture.wait_for_utterance(first)
                entry = client.by_id("input")
                client.type_text(entry, "say hello there")
                q.wait_for("the line typed", lambda: client.text(entry) == "say hello there")
                client.keys("Return")
                q.wait_for("the line at the server",
                           lambda: any("say hello there" in json.dumps(r)
                                       for r in world.sent_lines()))
                q.wait_for("the world's answer", lambda: "hello there" in
                           client.text(output).split("say hello there", 1)[-1])
                log_root = app_dir.file("logs", "Default")
                q.wait_for("the session log", lambda: os.path.isdir(log_root))


if __name__ == "__main__":
    q.run([test_the_client_connects_over_tls_shows_and_speaks_and_sends])
