"""The speech capture that end-to-end tests listen through: what reaches the real
speech-dispatcher is heard whole and in order, and the service is gone afterwards."""

import subprocess

import quorinth_e2e as q


def say(text):
    subprocess.run(["spd-say", "--priority", "message", text], check=True, timeout=30)


def test_utterances_are_heard_whole_and_in_order(app_dir):
    texts = [f"line {i}" for i in range(1, 11)]
    texts += ["first of two lines\nsecond of two lines", "It's $HOME; \"quoted\". Done!"]
    with q.SpeechCapture() as speech:
        for text in texts:
            say(text)
        heard = speech.wait_for_utterances(len(texts))
        assert heard == texts, heard
        pid = speech.service_pid()
        assert pid is not None
    if not q.process_gone(pid):
        raise q.E2EFailure("speech-dispatcher still runs after the capture stopped")


if __name__ == "__main__":
    q.run([test_utterances_are_heard_whole_and_in_order])
