"""What the README's first command ends in: the launcher starts the demo world and the client,
which opens the "Demo" session and is connected over TLS without any public address, with the
documents beside it."""

import os

import quorinth_e2e as q

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def test_the_demo_launcher_connects_the_client_to_the_demo_world(app_dir):
    demo = app_dir.file("demo")
    launcher = os.path.join(ROOT, "scripts", "start_demo.sh")
    with q.Client(app_dir, exe="bash", args=(launcher, app_dir.exe, demo)) as client:
        frame = client.frame("Demo World")
        output = client.by_id("output")
        q.wait_for("the demo world's welcome", lambda: "*** Connected ***" in client.text(output))
        # The sidebar follows the connection at its next refresh.
        q.wait_for("the sidebar's connection lines", lambda: {
            ("label", "Connection: Connected"), ("label", "Port: 7778")} <= set(
                client.named(frame)))
        client.request_close()
        client.find(name="Disconnect")
        client.keys("Return")
        assert client.wait_exit() == 0
    world = os.path.join(demo, "demo-world", "server.log")
    assert os.path.exists(world)
    # The documents came along with the program.
    assert sorted(os.listdir(os.path.join(demo, "Docs"))) == [
        "Changelog.txt", "Commands.txt", "ReadMe.txt"]


if __name__ == "__main__":
    q.run([test_the_demo_launcher_connects_the_client_to_the_demo_world])
