"""The session logs read back in the real client: Alt+S searches every day's log and hands the
page to the browser, Ctrl+S opens a chosen day's log and Ctrl+L today's, each through the
desktop's opener, for which a script on PATH stands in and records what it was asked to open."""

import datetime
import os

import quorinth_e2e as q

OPENER = 'printf "%s\\n" "$@" >> "$QUORINTH_STAND_IN_DIR/opened"\n'
GREETING = ["Welcome to the test world."]


class Session:
    def __init__(self, app_dir, capture):
        self.app_dir = app_dir
        self.capture = capture
        self.opener = q.StandIn("xdg-open", OPENER)
        self.server = q.LineServer(GREETING)
        q.use_server(app_dir, self.server.port)
        self.client = q.Client(app_dir)
        self.entry = self.client.by_id("input")
        q.wait_for("the greeting", lambda: GREETING[0] in self.client.text(
            self.client.by_id("output")))
        self.client.settle_focus(self.entry)

    def close(self):
        self.client.stop()
        self.server.stop()
        self.opener.remove()

    def opened(self):
        return (self.opener.read("opened") or "").splitlines()

    def answer(self, key, title, text):
        self.client.keys(key)
        self.client.find(name=title)
        self.client.type(text)
        self.client.keys("Return")

    def hear(self, text):
        return self.capture.wait_for_utterance(text, timeout=30)


def test_a_search_finds_every_day_and_a_day_opens_by_its_date(app_dir):
    logs = os.path.join(app_dir.path, "logs", "Default")
    for folder, day, text in [("2024/March", "7", "The Dragon roars\t[2024-03-07 10:00:00.000]\n"),
                              ("2025/February", "1", "a <b>dragon</b> sleeps\n"),
                              ("2024/April", "2", "nothing here\n")]:
        os.makedirs(os.path.join(logs, folder), exist_ok=True)
        with open(os.path.join(logs, folder, day + ".txt"), "w") as f:
            f.write(text)
    with q.SpeechCapture() as capture:
        s = Session(app_dir, capture)
        try:
            output = s.client.by_id("output")
            pane_before = s.client.text(output)
            s.answer("alt+s", "Search Logs", "DRAGON")
            s.hear("Searching logs. Please wait.")
            heard = q.wait_for("the outcome", lambda: next(
                (u for u in capture.utterances() if "result(s) shown in browser" in u), None),
                timeout=30)
            assert heard.startswith("2 result(s) shown in browser and copied to clipboard. "
                                    "Summary completed in ")
            assert app_dir.read_text("log_matches.txt").startswith(
                "Matches for: March 7, 2024\nThe Dragon roars - 2024-03-07 10:00:00.000\n\n\n"
                "Matches for: February 1, 2025\na <b>dragon</b> sleeps - Unknown time\n\n\n")
            page = "file://" + os.path.join(app_dir.path, "log_matches.html")
            q.wait_for("the page handed to the browser", lambda: page in s.opened())
            assert "&lt;b&gt;dragon&lt;/b&gt;" in app_dir.read_text("log_matches.html")
            q.wait_for("the memory lines", lambda: any(
                u.startswith("Memory change: ") for u in capture.utterances()))

            s.answer("ctrl+s", "Open Log by Date", "13/1/2024")
            s.hear("Invalid date format. Use MM/DD/YYYY.")
            s.answer("ctrl+s", "Open Log by Date", "3/7/2024")
            day = os.path.join(logs, "2024", "March", "7.txt")
            q.wait_for("the day's log opened", lambda: day in s.opened())
            s.answer("ctrl+s", "Open Log by Date", "1/5/2024")
            s.hear("No log file found for that date.")
            # Everything above was only spoken: the game text in the pane is as it was.
            assert s.client.text(output) == pane_before

            # Today's log exists: the connection has been writing it.
            s.client.keys("ctrl+l")
            today = datetime.date.today()
            path = os.path.join(logs, str(today.year), today.strftime("%B"), f"{today.day}.txt")
            q.wait_for("today's log opened", lambda: path in s.opened())
        finally:
            s.close()


if __name__ == "__main__":
    q.run([test_a_search_finds_every_day_and_a_day_opens_by_its_date])
