"""The real client speaking MCP 2.1 with the demo world behaving as the common family of real MOO
servers does (--family): simple edit of a note and of a verb, the server's status line, ping,
client information, quoting both ways, and nothing of MCP in the pane, the speech or the log."""

import json

import quorinth_e2e as q
from test_real_server import sent, todays_log

MCP_NOTE = [".starts with a period", "#$#not an mcp line", '#$"quoted', "", "..two", "plain"]
MCP_VERB = ['player:tell("hi");', ".", "#$#x", 'return "done";']

# At each opening the player saves twice: the second time once the test has seen the first
# stored (a file "go-N" appears), and then closes.
SAVE_TWICE = """d="$QUORINTH_STAND_IN_DIR"
n=$(ls "$d" | grep -c '^opened-')
cp "$1" "$d/opened-$n.txt"
sleep 0.4
printf 'first save\\n' >> "$1"
cp "$1" "$d/saved-$n-1.txt"
i=0
while [ ! -e "$d/go-$n" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i + 1)); done
printf '#$#second save\\n' >> "$1"
cp "$1" "$d/saved-$n-2.txt"
sleep 0.6
"""


def test_simple_edit_round_trips_a_note_and_a_verb_and_mcp_stays_out_of_sight(app_dir):
    editor = q.StandIn("xdg-open", SAVE_TWICE)
    world = q.World("--family", "--note", json.dumps(MCP_NOTE), "--verb", json.dumps(MCP_VERB))
    try:
        with q.SpeechCapture() as capture:
            client, entry, output = q.start_on(world, app_dir, local_edit=True,
                                               local_edit_prompt=False, log_timestamp=False)
            with client:
                for n, (command, what, first) in enumerate([("@edit note", "note", MCP_NOTE),
                                                            ("@edit #7:look_at", "verb",
                                                             MCP_VERB)]):
                    q.submit(client, entry, output, command)
                    opened = q.wait_for(f"the editor on the {what}",
                                        lambda: editor.read(f"opened-{n}.txt"), timeout=30)
                    assert opened == "\n".join(first) + "\n\n", opened
                    for save in (1, 2):
                        # The server's text, as a file, is the very file the player saved.
                        saved = q.wait_for(f"save {save} of the {what}",
                                           lambda: editor.read(f"saved-{n}-{save}.txt"))
                        q.wait_for(f"save {save} of the {what} stored",
                                   lambda: (world.stored() or {}).get(what) is not None and
                                   "\n".join(world.stored()[what]) + "\n" == saved, timeout=30)
                        open(editor.path(f"go-{n}"), "w").close()
                assert world.stored()["note"] == MCP_NOTE + ["", "first save", "#$#second save"]
                sets = [line for line in sent(world)
                        if line.startswith("#$#dns-org-mud-moo-simpleedit-set ")]
                assert len(sets) == 4 and "@set-note" not in sent(world), sets

                q.submit(client, entry, output, "@status")
                client.find(q.Atspi.Role.LABEL, "Server status: All quiet in the Lantern Hall.")
                capture.wait_for_utterance("All quiet in the Lantern Hall.")
                q.submit(client, entry, output, "@ping")
                q.wait_shown(client, output, "Ping 1 answered.")
                # The server quotes the note's lines that read like MCP; they are shown as text.
                q.submit(client, entry, output, "@note")
                shown = q.wait_shown(client, output, "#$#second save")
                assert "#$#not an mcp line" in shown and '#$"quoted' in shown
                assert '#$"#$' not in shown and "All quiet" not in shown
                assert "#$#mcp" not in shown and "#$#dns" not in shown
                assert not any("#$#mcp" in u or "#$#dns" in u for u in capture.utterances())
                info = [line for line in sent(world)
                        if line.startswith("#$#dns-com-vmoo-client-")]
                assert any("-info " in line and "name: Quorinth" in line for line in info), info
                assert any("-screensize " in line for line in info), info
                q.close_connected(client)
        log = todays_log(app_dir)
        assert "Ping 1 answered." in log and "#$#mcp" not in log and "#$#dns" not in log
        assert "#$#not an mcp line" in log and "All quiet" not in log
        # The answers to the greeting at connection that arrive after the one at log-in are
        # expected, not errors.
        errors = app_dir.read_text("errors.txt") if app_dir.exists("errors.txt") else ""
        assert "MCP" not in errors, errors
    finally:
        world.stop()
        editor.remove()


if __name__ == "__main__":
    q.run([
        test_simple_edit_round_trips_a_note_and_a_verb_and_mcp_stays_out_of_sight,
    ])
