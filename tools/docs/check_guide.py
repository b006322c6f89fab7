#!/usr/bin/env python3
"""Checks the player's guide against the code: every key, menu, menu item, typed command and
settings member the code defines must appear in docs/guide.md. Fails, naming each one missing
and where the code defines it.

What it reads, each from where it is defined:
- the menu model (libs/core/input/menu_model.cpp): every menu, submenu and item, with the key or
  typed command its label names after the tab;
- the frame's other keys (libs/core/input/accelerators.cpp), with the modifiers of the digit
  rows from libs/core/input/shortcut.h;
- the buffer keys (libs/core/buffers/buffer_keys.cpp), the macOS rows included;
- the typed commands (libs/core/input/command_entry.cpp, run_local_command);
- the settings file's members (libs/core/storage/settings.cpp and the members read elsewhere)
  and the session file's (libs/core/storage/session_file.*).

Where the guide must name them:
- a key in the first cell of a table row, or in a menu table's "Key or command" cell, written
  with the words Control, Shift, Alt and Command joined by "+" ("Control+Shift+B"); a cell may
  list several keys separated by commas or "and", and "Control+1 to Control+9" stands for the
  keys between;
- a typed command or a member in backquotes in the first cell of a table row;
- a menu item or submenu by its visible label (without the letter mark and the key) in the first
  cell of a table row, whose "Letter" cell holds its letter and whose "Key or command" cell
  names the key or typed command the label shows;
- a menu as a heading of its name and its key, "File (Alt+E)"; the macOS name of a menu, which
  has no letter there, as a heading, a table cell or in double quotes.

A part of the code the check cannot read any more (renamed, moved, rewritten) fails it too, so
the check never passes by reading nothing.

    check_guide.py [--source ROOT] [--guide GUIDE]
"""

import argparse
import os
import re
import sys

MENU_MODEL = "libs/core/input/menu_model.cpp"
ACCELERATORS = "libs/core/input/accelerators.cpp"
SHORTCUT = "libs/core/input/shortcut.h"
BUFFER_KEYS = "libs/core/buffers/buffer_keys.cpp"
COMMAND_ENTRY = "libs/core/input/command_entry.cpp"
SETTINGS = "libs/core/storage/settings.cpp"
SESSION_FILE = "libs/core/storage/session_file.cpp"
SESSION_HEADER = "libs/core/storage/session_file.h"
# Where members of the settings file may be read one by one.
SETTINGS_READERS = ["libs"]

SOURCES = [MENU_MODEL, ACCELERATORS, SHORTCUT, BUFFER_KEYS, COMMAND_ENTRY, SETTINGS,
           SESSION_FILE, SESSION_HEADER]


class Unreadable(Exception):
    """The code no longer has the shape this check reads."""


# Keys, as the guide writes them: a set of modifiers and one key name.

MODIFIER_WORDS = {"control": "Control", "ctrl": "Control", "shift": "Shift", "alt": "Alt",
                  "command": "Command", "cmd": "Command"}
KEY_WORDS = {"up": "Up", "down": "Down", "left": "Left", "right": "Right", "home": "Home",
             "end": "End", "page up": "Page Up", "page down": "Page Down",
             "backspace": "Backspace", "comma": "Comma", "period": "Period", "tab": "Tab",
             "scroll lock": "Scroll Lock", "enter": "Enter", "escape": "Escape",
             "delete": "Delete"}
MODIFIER_ORDER = ["Command", "Control", "Shift", "Alt"]


def key_name(modifiers, key):
    ordered = [m for m in MODIFIER_ORDER if m in modifiers]
    return "+".join(ordered + [key])


def parse_key(text):
    """("Control+Shift+B") -> (frozenset, "B"), or None when the text names no key."""
    parts = [p.strip() for p in text.strip().split("+")]
    if not parts or not parts[-1]:
        return None
    modifiers = set()
    for part in parts[:-1]:
        word = MODIFIER_WORDS.get(part.lower())
        if word is None:
            return None
        modifiers.add(word)
    last = parts[-1]
    if re.fullmatch(r"[A-Z0-9]", last):
        key = last
    elif re.fullmatch(r"F([1-9]|1[0-2])", last):
        key = last
    elif last.lower() in KEY_WORDS:
        key = KEY_WORDS[last.lower()]
    else:
        return None
    return frozenset(modifiers), key


def keys_in_cell(cell):
    """Every key a table cell lists, ranges such as "Control+1 to Control+9" expanded."""
    found = set()
    text = re.sub(r"`([^`]*)`", r"\1", cell)
    for piece in re.split(r",|;|\band\b", text):
        piece = piece.strip()
        span = re.fullmatch(r"(.*?\+)?(\w)\s+to\s+(.*?\+)?(\w)", piece)
        if span and (span.group(1) or "") == (span.group(3) or ""):
            first, last = span.group(2), span.group(4)
            if first.isdigit() and last.isdigit():
                for digit in range(int(first), int(last) + 1):
                    key = parse_key((span.group(1) or "") + str(digit))
                    if key:
                        found.add(key)
                continue
        # A cell may go on after the key ("Alt, on its own"): only a leading key counts.
        for length in range(len(piece), 0, -1):
            key = parse_key(piece[:length])
            if key and (length == len(piece) or not piece[length].isalnum()):
                found.add(key)
                break
    return found


# The guide.

def table_rows(markdown):
    """Each table row as its header and its cells, separator rows left out."""
    rows = []
    header = None
    for line in markdown.splitlines():
        stripped = line.strip()
        if not stripped.startswith("|"):
            header = None
            continue
        cells = [c.strip() for c in stripped.strip("|").split("|")]
        if all(re.fullmatch(r":?-{3,}:?", c) for c in cells):
            continue
        if header is None:
            header = cells
            continue
        rows.append((header, cells))
    return rows


class Guide:
    def __init__(self, markdown):
        self.text = markdown
        rows = table_rows(markdown)
        self.rows = rows
        self.keys = set()
        self.first_cells = []
        self.cells = set()
        for header, cells in rows:
            self.first_cells.append(cells[0])
            self.cells.update(cells)
            self.keys |= keys_in_cell(cells[0])
            for title, cell in zip(header, cells):
                if title.lower().startswith("key"):
                    self.keys |= keys_in_cell(cell)
        self.headings = {m.group(1).strip() for m in
                         re.finditer(r"^#{1,6}\s+(.*)$", markdown, re.M)}
        self.quoted = set(re.findall(r'"([^"\n]+)"', markdown))

    def has_key(self, key):
        return key in self.keys

    def has_code_word(self, word):
        """A command or member in backquotes in the first cell of a row."""
        for cell in self.first_cells:
            for quoted in re.findall(r"`([^`]*)`", cell):
                if quoted.lower() == word.lower():
                    return True
        return False

    def key_cells_of(self, label):
        """The "Key or command" cells of the rows whose first cell is the label."""
        return [cell for header, cells in self.rows if cells and cells[0] == label
                for title, cell in zip(header, cells) if title.lower().startswith("key")]

    def row_has_key(self, label, key):
        """The table row of a menu item lists the item's key."""
        return any(key in keys_in_cell(cell) for cell in self.key_cells_of(label))

    def row_mentions(self, label, text):
        """The table row of a menu item shows a text, whatever its letter case."""
        pattern = re.compile(r"(?<!\w)" + re.escape(text) + r"(?!\w)", re.I)
        return any(pattern.search(cell) for cell in self.key_cells_of(label))

    def row_has_letter(self, label, letter):
        return any(title.lower() == "letter" and cell.strip().upper() == letter
                   for header, cells in self.rows if cells and cells[0] == label
                   for title, cell in zip(header, cells))

    def has_row(self, label):
        return label in self.first_cells

    def names(self, label):
        return label in self.headings or label in self.cells or label in self.quoted


# The code.

def read(root, relative):
    with open(os.path.join(root, relative), encoding="utf-8") as f:
        return f.read()


def without_comments(code):
    return re.sub(r"//[^\n]*", "", code)


def string_literals(text):
    """The C++ string literals in order, escapes of the kinds the labels use decoded."""
    out = []
    for m in re.finditer(r'"((?:[^"\\\n]|\\.)*)"', text):
        out.append(m.group(1).replace("\\t", "\t").replace('\\"', '"').replace("\\\\", "\\"))
    return out


def call_arguments(code, start):
    """The text from just after an opening bracket to its matching close."""
    depth = 1
    i = start
    in_string = False
    while i < len(code):
        c = code[i]
        if in_string:
            if c == "\\":
                i += 1
            elif c == '"':
                in_string = False
        elif c == '"':
            in_string = True
        elif c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
            if depth == 0:
                return code[start:i]
        i += 1
    raise Unreadable("an unclosed call")


def visible_label(label):
    text = label.split("\t", 1)[0].replace("&", "")
    # A label that carries the current value ("... settings. Current: 128") is named without it.
    text = re.sub(r"\.\s*Current:\s*$", "", text)
    return text.strip()


def mnemonic(label):
    """The letter after "&" in a label, upper case, or "" when it has none."""
    m = re.search(r"&(\w)", label.split("\t", 1)[0])
    return m.group(1).upper() if m else ""


def row_entries(kind, label, where):
    """A menu item or submenu: a row of its own, with its letter in the "Letter" cell."""
    name = visible_label(label)
    entries = [Entry(kind, name, where, lambda g, n=name: g.has_row(n))]
    letter = mnemonic(label)
    if letter:
        entries.append(Entry(f"letter of the {kind} \"{name}\"", letter, where,
                             lambda g, n=name, l=letter: g.row_has_letter(n, l)))
    return entries


class Entry:
    """One thing the guide must name: what it is, how to find it, where the code has it."""

    def __init__(self, kind, name, where, present):
        self.kind = kind
        self.name = name
        self.where = where
        self.present = present


def menu_entries(root):
    code = without_comments(read(root, MENU_MODEL))
    entries = []
    menus = 0
    # Top menus: model.emplace_back("Fil&e", ...), or a choice by platform (mac ? "&View" :
    # "&Window"), where macOS, whose menus have no letters, has the first.
    for m in re.finditer(r"model\.emplace_back\(", code):
        args = call_arguments(code, m.end())
        head = args.split("std::move", 1)[0]
        labels = string_literals(head)
        mac_first = re.search(r"\bmac\s*\?", head) is not None and len(labels) == 2
        for index, label in enumerate(labels):
            menus += 1
            name = visible_label(label)
            letter = mnemonic(label)
            if (mac_first and index == 0) or not letter:
                entries.append(Entry("menu", name, MENU_MODEL, lambda g, n=name: g.names(n)))
            else:
                heading = f"{name} (Alt+{letter})"
                entries.append(Entry("menu heading", heading, MENU_MODEL,
                                     lambda g, h=heading: h in g.headings))
    for m in re.finditer(r"SubMenu\(\s*(\"(?:[^\"\\]|\\.)*\")", code):
        label = string_literals(m.group(1))[0]
        entries += row_entries("submenu", label, MENU_MODEL)
    items = 0
    for m in re.finditer(r"\bw\.(item|toggle|refreshing)\(", code):
        args = call_arguments(code, m.end())
        label_part = args.split("C::", 1)[0]
        label = "".join(string_literals(label_part))
        if not label:
            raise Unreadable(f"{MENU_MODEL}: a menu item without a label")
        items += 1
        name = visible_label(label)
        entries += row_entries("menu item", label, MENU_MODEL)
        shortcut = label.split("\t", 1)[1].strip() if "\t" in label else ""
        if not shortcut:
            continue
        key = parse_key(shortcut.replace("-", "+"))
        where = f"{MENU_MODEL} ({name})"
        if key:
            entries.append(Entry(f"key of the item \"{name}\"", key_name(*key), where,
                                 lambda g, n=name, k=key: g.row_has_key(n, k)))
        else:
            # The reminder of a typed command the item shows: "Changelogs", "DND".
            entries.append(Entry(f"reminder of the item \"{name}\"", shortcut, where,
                                 lambda g, n=name, r=shortcut: g.row_mentions(n, r)))
    if menus < 5 or items < 20:
        raise Unreadable(f"{MENU_MODEL}: found {menus} menus and {items} items")
    return entries


FLAG_WORDS = {"ctrl": "Control", "kAccelControl": "Control", "kAccelShift": "Shift",
              "kAccelAlt": "Alt", "kAccelCommand": "Command", "kAccelNone": None}


def flags_of(expression, digit_modifiers=None):
    modifiers = set()
    for token in re.findall(r"[A-Za-z_][\w.]*", expression):
        if digit_modifiers and token in digit_modifiers:
            modifiers.add(digit_modifiers[token])
            continue
        if token not in FLAG_WORDS:
            raise Unreadable(f"{ACCELERATORS}: unknown modifier {token}")
        if FLAG_WORDS[token]:
            modifiers.add(FLAG_WORDS[token])
    return frozenset(modifiers)


def digit_row_modifiers(root):
    """ModifierMapping's defaults: "mapping.history_digit" -> "Control"."""
    code = read(root, SHORTCUT)
    found = {}
    for name, flag in re.findall(r"unsigned\s+(\w+)\s*=\s*(kAccel\w+);", code):
        if FLAG_WORDS.get(flag):
            found["mapping." + name] = FLAG_WORDS[flag]
    if "mapping.history_digit" not in found or "mapping.recall_digit" not in found:
        raise Unreadable(f"{SHORTCUT}: the digit rows' modifiers are not where they were")
    return found


def accelerator_entries(root):
    code = without_comments(read(root, ACCELERATORS))
    keys = []
    for name, kind, args in re.findall(r'\{"(\w+)",\s*(chord|function_key)\(([^()]*)\)\}', code):
        flags, value = [a.strip() for a in args.rsplit(",", 1)]
        key = value.strip("'") if kind == "chord" else "F" + value
        keys.append((name, flags_of(flags), key))
    for flags, numbers in [(f, n) for n, f in re.findall(
            r"for \(int n : \{([\d,\s]+)\}\)\s*\{\s*out\.push_back\(\{\"F\" \+ "
            r"std::to_string\(n\), function_key\((\w+), n\)", code)]:
        for n in re.findall(r"\d+", numbers):
            keys.append(("F" + n, flags_of(flags), "F" + n))
    kinds = {"tab": "Tab", "scroll_lock": "Scroll Lock"}
    for name, kind in re.findall(r'\{"(\w+)",\s*Accelerator\{kAccelNone,\s*AccelKey\{AccelKey::'
                                 r'Kind::(\w+), 0\}\}\}', code):
        if kind not in kinds:
            raise Unreadable(f"{ACCELERATORS}: unknown key kind {kind}")
        keys.append((name, frozenset(), kinds[kind]))
    digit_modifiers = digit_row_modifiers(root)
    digit_rows = re.findall(r'add_digits\(out,\s*"(\w+)",\s*([\w.]+)\)', code)
    for prefix, mapping in digit_rows:
        modifiers = flags_of(mapping, digit_modifiers)
        for digit in range(10):
            keys.append((prefix + str(digit), modifiers, str(digit)))
    if len(keys) < 20 or len(digit_rows) < 2:
        raise Unreadable(f"{ACCELERATORS}: found {len(keys)} keys and {len(digit_rows)} digit rows")
    return [Entry("key", key_name(mods, key), f"{ACCELERATORS} ({name})",
                  lambda g, k=(mods, key): g.has_key(k)) for name, mods, key in keys]


BUFFER_CODES = {"up": "Up", "down": "Down", "left": "Left", "right": "Right", "home": "Home",
                "end": "End", "backspace": "Backspace", "comma": "Comma", "period": "Period"}


def buffer_key_entries(root):
    code = without_comments(read(root, BUFFER_KEYS))
    entries = []
    for table in ("kMacRows", "kRows"):
        body = re.search(table + r"\[\]\s*=\s*\{(.*?)\n\};", code, re.S)
        if not body:
            raise Unreadable(f"{BUFFER_KEYS}: no table {table}")
        rows = re.findall(r"\{(true|false), (true|false), (true|false), Code::(\w+), "
                          r"(0|'\w')", body.group(1))
        if len(rows) < 10:
            raise Unreadable(f"{BUFFER_KEYS}: {table} has {len(rows)} rows")
        for shift, ctrl, alt, code_name, letter in rows:
            modifiers = {m for m, on in (("Shift", shift), ("Control", ctrl), ("Alt", alt))
                         if on == "true"}
            key = letter.strip("'") if code_name == "letter" else BUFFER_CODES.get(code_name)
            if key is None:
                raise Unreadable(f"{BUFFER_KEYS}: unknown key Code::{code_name}")
            k = (frozenset(modifiers), key)
            where = f"{BUFFER_KEYS} ({'macOS ' if table == 'kMacRows' else ''}buffer keys)"
            entries.append(Entry("key", key_name(*k), where, lambda g, k=k: g.has_key(k)))
    return entries


def local_command_entries(root):
    code = without_comments(read(root, COMMAND_ENTRY))
    body = re.search(r"bool CommandEntry::run_local_command\(.*?\n\}\n", code, re.S)
    if not body:
        raise Unreadable(f"{COMMAND_ENTRY}: no run_local_command")
    text = body.group(0)
    words = re.findall(r'\b(?:typed|first|strip_trailing_space\(line\))\s*==\s*"([^"]+)"', text)
    for group in re.findall(r"one_of\(typed,\s*\{([^}]*)\}\)", text):
        words += string_literals(group)
    if len(words) < 10:
        raise Unreadable(f"{COMMAND_ENTRY}: found {len(words)} typed commands")
    seen = []
    for word in words:
        if word not in seen:
            seen.append(word)
    return [Entry("typed command", w, COMMAND_ENTRY, lambda g, w=w: g.has_code_word(w))
            for w in seen]


def settings_entries(root):
    code = read(root, SETTINGS)
    table = re.search(r"DEFAULT_SETTINGS = \{(.*?)\n\};", code, re.S)
    if not table:
        raise Unreadable(f"{SETTINGS}: no DEFAULT_SETTINGS")
    members = [(m, SETTINGS) for m in re.findall(r'^\s*\{"(\w+)",', table.group(1), re.M)]
    if len(members) < 20:
        raise Unreadable(f"{SETTINGS}: DEFAULT_SETTINGS has {len(members)} members")
    members += [(m, SETTINGS) for m in re.findall(r'file\.find\("(\w+)"\)', code)]
    for folder in SETTINGS_READERS:
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in files:
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                relative = os.path.relpath(path, root)
                members += [(m, relative) for m in re.findall(r'load_settings\("(\w+)"\)', text)]
    session = read(root, SESSION_FILE)
    table = re.search(r"DEFAULT_SESSION = \{(.*?)\n\};", session, re.S)
    if not table:
        raise Unreadable(f"{SESSION_FILE}: no DEFAULT_SESSION")
    session_members = re.findall(r'\{"(\w+)",', table.group(1))
    if len(session_members) < 5:
        raise Unreadable(f"{SESSION_FILE}: DEFAULT_SESSION has {len(session_members)} members")
    members += [(m, SESSION_FILE) for m in session_members]
    members += [(m, SESSION_HEADER) for m in re.findall(
        r'VERIFIED_TLS_HOST_KEY\s*=\s*"(\w+)"', read(root, SESSION_HEADER))]
    entries = []
    seen = set()
    for member, where in members:
        if member in seen:
            continue
        seen.add(member)
        entries.append(Entry("file member", member, where, lambda g, m=member: g.has_code_word(m)))
    return entries


def everything(root):
    return (menu_entries(root) + accelerator_entries(root) + buffer_key_entries(root) +
            local_command_entries(root) + settings_entries(root))


def missing(root, guide_text):
    guide = Guide(guide_text)
    gaps = []
    reported = set()
    for entry in everything(root):
        if entry.present(guide) or (entry.kind, entry.name) in reported:
            continue
        reported.add((entry.kind, entry.name))
        gaps.append(entry)
    return gaps


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--source", default=os.path.normpath(os.path.join(here, "..", "..")))
    parser.add_argument("--guide")
    args = parser.parse_args(argv)
    guide_path = args.guide or os.path.join(args.source, "docs", "guide.md")
    with open(guide_path, encoding="utf-8") as f:
        guide_text = f.read()
    try:
        gaps = missing(args.source, guide_text)
    except (Unreadable, OSError) as e:
        print(f"The guide check cannot read the code: {e}", file=sys.stderr)
        return 2
    for entry in gaps:
        print(f"{guide_path} does not name the {entry.kind} {entry.name} ({entry.where})",
              file=sys.stderr)
    if gaps:
        print(f"{len(gaps)} missing from the guide", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
