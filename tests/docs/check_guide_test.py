"""The guide check fails, naming what is missing, when the guide leaves out a key, typed
command, menu item or settings member the code defines, or when the code gains one the guide
does not name; and it refuses to pass when it can no longer read the code."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
CHECK = os.path.join(ROOT, "tools", "docs", "check_guide.py")
GUIDE = os.path.join(ROOT, "docs", "guide.md")


def run(*args):
    return subprocess.run([sys.executable, CHECK, *args], capture_output=True, text=True)


class GuideCheck(unittest.TestCase):
    def temp(self):
        folder = tempfile.mkdtemp(prefix="quorinth-guide-check-")
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    def guide_without(self, pattern, replacement=""):
        with open(GUIDE, encoding="utf-8") as f:
            text = f.read()
        changed = re.sub(pattern, replacement, text, count=1, flags=re.M)
        self.assertTrue(changed != text, f"the guide has no line like {pattern!r}")
        path = os.path.join(self.temp(), "guide.md")
        with open(path, "w", encoding="utf-8") as f:
            f.write(changed)
        return path

    def source_with(self, relative, old, new):
        root = self.temp()
        shutil.copytree(os.path.join(ROOT, "libs"), os.path.join(root, "libs"))
        shutil.copytree(os.path.join(ROOT, "docs"), os.path.join(root, "docs"))
        path = os.path.join(root, relative)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        self.assertTrue(old in text, f"{relative} no longer holds {old!r}")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace(old, new, 1))
        return root

    def test_the_guide_as_it_is_names_everything(self):
        result = run()
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_guide_that_leaves_one_out_fails_naming_it(self):
        cases = [
            (r"^\| `cpuinfo` .*\n", "the typed command cpuinfo"),
            (r"^\| `sbuf` .*\n", "the typed command sbuf"),
            (r"^\| F3, Shift\+F3 .*\n", "the key Shift+F3"),
            (r"^\| Control\+1 to Control\+9.*\n", "the key Control+7"),
            (r"^\| Alt\+Up, Alt\+Comma .*\n", "the key Alt+Comma"),
            (r"^\| Control\+Shift\+D .*\n", "the key Control+Shift+D"),
            (r"^\| Tab \|.*\n", "the key Tab"),
            (r"^\| List triggers .*\n", "the menu item List triggers"),
            (r"^\| VoiceOver pitch up .*\n", "the menu item VoiceOver pitch up"),
            (r"^(\| Open current log day \| L \| )Control\+L",
             'the key of the item "Open current log day" Control+L'),
            (r"^(\| Offset manager \| G \| )`offsets`",
             'the reminder of the item "Offset manager" Offsets'),
            (r"^(\| Search logs by keyword \| )K",
             'the letter of the menu item "Search logs by keyword" K'),
            (r"^(\| Volume \| )V", 'the letter of the submenu "Volume" V'),
            (r"^(### Logs \(Alt\+)G", "the menu heading Logs (Alt+G)"),
            (r"^\| `fine_volume_steps` .*\n", "the file member fine_volume_steps"),
            (r"^\| `update_max_bytes` .*\n", "the file member update_max_bytes"),
            (r"^\| `sound_cache_max` .*\n", "the file member sound_cache_max"),
            (r"^\| `verified_tls_host` .*\n", "the file member verified_tls_host"),
        ]
        for pattern, named in cases:
            with self.subTest(named=named):
                # A cell cut short keeps the row's first cell.
                kept = r"\1" if "(" in pattern else ""
                result = run("--guide", self.guide_without(pattern, kept))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(named, result.stderr)

    def test_code_that_gains_one_the_guide_does_not_name_fails(self):
        cases = [
            ("libs/core/input/accelerators.cpp", '{"CTRL_F", chord(ctrl, \'F\')},',
             '{"CTRL_F", chord(ctrl, \'F\')},\n      {"CTRL_J", chord(ctrl | kAccelShift, \'J\')},',
             "the key Control+Shift+J"),
            ("libs/core/input/command_entry.cpp", 'if (typed == "dnd")',
             'if (typed == "whoami") return true;\n  if (typed == "dnd")',
             "the typed command whoami"),
            ("libs/core/input/menu_model.cpp", 'w.item("Retrieve',
             'w.item("Say the weather\\tCtrl+W", C::platform, "Weather"),\n      w.item("Retrieve',
             "the menu item Say the weather"),
            ("libs/core/input/menu_model.cpp", '"Open log by &date', '"Open log &by date',
             'the letter of the menu item "Open log by date" B'),
            ("libs/core/input/menu_model.cpp", '"Too&ls"', '"&Tools"',
             "the menu heading Tools (Alt+T)"),
            ("libs/core/storage/settings.cpp", '{"fine_volume_steps", false},',
             '{"fine_volume_steps", false},\n    {"speech_rate", 1},',
             "the file member speech_rate"),
            ("libs/core/buffers/buffer_keys.cpp",
             "{false, true, false, Code::letter, 'B', tell, false},",
             "{false, true, false, Code::letter, 'B', tell, false},\n"
             "    {false, true, false, Code::letter, 'K', tell, false},",
             "the key Control+K"),
        ]
        for relative, old, new, named in cases:
            with self.subTest(named=named):
                root = self.source_with(relative, old, new)
                result = run("--source", root)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(named, result.stderr)

    def test_code_it_can_no_longer_read_fails_the_check(self):
        cases = [
            ("libs/core/storage/settings.cpp", "DEFAULT_SETTINGS = {", "SETTINGS_TABLE = {"),
            ("libs/core/input/command_entry.cpp", "bool CommandEntry::run_local_command(",
             "bool CommandEntry::answer_locally("),
            ("libs/core/buffers/buffer_keys.cpp", "kMacRows[] =", "kAppleRows[] ="),
            ("libs/core/input/shortcut.h", "unsigned recall_digit = kAccelAlt;",
             "unsigned recall_digit = alt();"),
        ]
        for relative, old, new in cases:
            with self.subTest(changed=relative):
                result = run("--source", self.source_with(relative, old, new))
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("cannot read the code", result.stderr)


if __name__ == "__main__":
    unittest.main()
