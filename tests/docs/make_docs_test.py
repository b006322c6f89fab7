"""The documents that ship in the Docs folder, made from a small guide and change log: tables
read as one line per row, the Markdown marks go (a code block keeps every character), Commands.txt
is the marked part under its title, and the Windows form has CR LF line ends."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

MAKE_DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "docs",
                         "make_docs.py")

GUIDE = """# The guide

Press `Control` to **stop**, see [the site](https://example.test).

<!-- Commands.txt begins: Keys and commands -->

## Keys

| Key | What it does |
|---|---|
| F3, Shift+F3 | Next and previous match |
| Control | Stops speech |

- `cpuinfo`: the load

| Item | Letter | Key or command | What it does |
|---|---|---|---|
| Exit | X | Alt+F4 | Closes the client |
| Switch Voice | V | | Offers the voices |

<!-- Commands.txt ends -->

## Files

```lua
trigger{ match = [[^(\w+) *hits* you]], regex = true } -- `as is` | kept
```

The end.
"""


class MakeDocs(unittest.TestCase):
    def make(self, guide, *extra):
        folder = tempfile.mkdtemp(prefix="quorinth-docs-")
        self.addCleanup(shutil.rmtree, folder, True)
        sources = {"guide": guide, "changelog": "# Changes\n\n## 1.0\n\n- First.\n"}
        for name, text in sources.items():
            with open(os.path.join(folder, name + ".md"), "w", encoding="utf-8") as f:
                f.write(text)
        out = os.path.join(folder, "Docs")
        run = subprocess.run([sys.executable, MAKE_DOCS, "--guide", os.path.join(folder, "guide.md"),
                              "--changelog", os.path.join(folder, "changelog.md"), "--out", out,
                              *extra], capture_output=True, text=True)
        read = {}
        if run.returncode == 0:
            for name in os.listdir(out):
                with open(os.path.join(out, name), "rb") as f:
                    read[name] = f.read().decode("utf-8")
        return run, read

    def test_the_three_documents_read_as_plain_text(self):
        run, docs = self.make(GUIDE)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(sorted(docs), ["Changelog.txt", "Commands.txt", "ReadMe.txt"])
        self.assertEqual(docs["Commands.txt"], "Keys and commands\n\nKeys\n\n"
                         "F3, Shift+F3: Next and previous match\nControl: Stops speech\n\n"
                         "- cpuinfo: the load\n\n"
                         "Exit: Letter X; Key or command Alt+F4; Closes the client\n"
                         "Switch Voice: Letter V; Offers the voices\n")
        readme = docs["ReadMe.txt"]
        self.assertTrue(readme.startswith("The guide\n\nPress Control to stop, see the site "
                                          "(https://example.test).\n\nKeys\n"), readme)
        self.assertNotIn("<!--", readme)
        self.assertNotIn("|", readme.replace("`as is` | kept", ""))
        self.assertTrue(readme.endswith(
            "Files\n\ntrigger{ match = [[^(\\w+) *hits* you]], regex = true } -- `as is` | kept\n"
            "\nThe end.\n"), readme)
        self.assertEqual(docs["Changelog.txt"], "Changes\n\n1.0\n\n- First.\n")

    def test_the_windows_form_ends_every_line_with_cr_lf(self):
        run, docs = self.make(GUIDE, "--crlf")
        self.assertEqual(run.returncode, 0, run.stderr)
        for text in docs.values():
            self.assertNotIn("\n", text.replace("\r\n", ""))
            self.assertTrue(text.endswith("\r\n"))

    def test_a_guide_without_the_commands_markers_fails_the_build(self):
        run, _ = self.make(GUIDE.replace("<!-- Commands.txt ends -->", ""))
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("Commands.txt markers", run.stderr)


if __name__ == "__main__":
    unittest.main()
