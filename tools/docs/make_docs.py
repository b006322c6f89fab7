#!/usr/bin/env python3
"""Makes the documents that ship in the "Docs" folder beside the client from their sources in
docs/: ReadMe.txt (the whole guide), Commands.txt (the part of the guide between the markers
"<!-- Commands.txt begins: TITLE -->" and "<!-- Commands.txt ends -->", under that title) and
Changelog.txt.

They are plain text, read in a text editor with a screen reader as often as with the eyes, so
the Markdown marks go: headings become lines of their own, code and emphasis marks are dropped,
a link keeps its text with the address after it in brackets, and each table row becomes one
line, "first cell: the others" (a grid of pipes and dashes reads as noise); in a table of more
than two columns the cells between the first and the last keep their column's name. A code block (an
example script) keeps every character as written and loses only its fences.

    make_docs.py --guide docs/guide.md --changelog docs/changelog.md --out DIR [--crlf]
"""

import argparse
import os
import re
import sys

BEGIN = re.compile(r"<!--\s*Commands\.txt begins\s*(?::\s*(.*?))?\s*-->")
END = re.compile(r"<!--\s*Commands\.txt ends\s*-->")
COMMENT = re.compile(r"<!--.*?-->", re.S)


def inline(text):
    text = re.sub(r"\[([^\]]+)\]\(([^)]+)\)", r"\1 (\2)", text)
    text = re.sub(r"`([^`]*)`", r"\1", text)
    text = re.sub(r"(\*\*|__)(.+?)\1", r"\2", text)
    text = re.sub(r"(?<![\w*])\*(?!\s)(.+?)(?<!\s)\*(?![\w*])", r"\1", text)
    return text


def cells(line):
    inner = line.strip()
    if inner.startswith("|"):
        inner = inner[1:]
    if inner.endswith("|"):
        inner = inner[:-1]
    return [inline(cell.strip()) for cell in re.split(r"(?<!\\)\|", inner)]


def is_rule(line):
    return re.fullmatch(r"\s*\|?\s*:?-{3,}:?\s*(\|\s*:?-{3,}:?\s*)*\|?\s*", line) is not None


def to_text(markdown):
    lines = COMMENT.sub("", markdown).splitlines()
    out = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.lstrip().startswith("```"):
            # A code block (a script to copy) is kept exactly as written, without its fences.
            i += 1
            while i < len(lines) and not lines[i].lstrip().startswith("```"):
                out.append(lines[i].rstrip())
                i += 1
            i += 1
            continue
        heading = re.match(r"#{1,6}\s+(.*)", line)
        if heading:
            if out and out[-1] != "":
                out.append("")
            out.append(inline(heading.group(1).strip()))
            out.append("")
            i += 1
            continue
        if line.lstrip().startswith("|") and i + 1 < len(lines) and is_rule(lines[i + 1]):
            # Two columns read as "first: second". In a wider table the cells between the first
            # and the last keep their column's name ("Letter L"), or they would be bare words
            # nobody could place; the last column is what the row says.
            header = cells(line)
            i += 2
            while i < len(lines) and lines[i].lstrip().startswith("|"):
                row = cells(lines[i])
                if row and row[0]:
                    rest = []
                    for column, cell in enumerate(row[1:], start=1):
                        if not cell:
                            continue
                        named = 1 < len(header) - 1 and column < len(header) - 1
                        rest.append(f"{header[column]} {cell}" if named else cell)
                    out.append(row[0] + (": " + "; ".join(rest) if rest else ""))
                i += 1
            continue
        out.append(inline(line.rstrip()))
        i += 1
    text = "\n".join(out)
    text = re.sub(r"\n{3,}", "\n\n", text).strip("\n")
    return text + "\n"


def commands_part(markdown):
    begin, end = BEGIN.search(markdown), END.search(markdown)
    if not begin or not end or end.start() < begin.end():
        raise SystemExit("docs/guide.md: the Commands.txt markers are missing or out of order")
    title = begin.group(1)
    return (f"# {title}\n\n" if title else "") + markdown[begin.end():end.start()]


def write(path, text, crlf):
    if crlf:
        text = text.replace("\n", "\r\n")
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--guide", required=True)
    parser.add_argument("--changelog", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--crlf", action="store_true", help="Windows line ends")
    args = parser.parse_args(argv)
    with open(args.guide, encoding="utf-8") as f:
        guide = f.read()
    with open(args.changelog, encoding="utf-8") as f:
        changelog = f.read()
    os.makedirs(args.out, exist_ok=True)
    write(os.path.join(args.out, "ReadMe.txt"), to_text(guide), args.crlf)
    write(os.path.join(args.out, "Commands.txt"), to_text(commands_part(guide)), args.crlf)
    write(os.path.join(args.out, "Changelog.txt"), to_text(changelog), args.crlf)


if __name__ == "__main__":
    main(sys.argv[1:])
