#!/usr/bin/env python3
"""Every manual page rendered as man(1) shows it, and every example in it
read back as written: each line of each example block of the scdoc source
must appear in the page that man -l renders, character for character, a
line-continuation backslash at its end included. In the source a literal
backslash is written twice, since roff takes a single one for its own; a
single one is a slip this test catches.

No page shows markup that scdoc left as it was: underscores or asterisks
around a word (scdoc formats neither inside a word, so "COM_N_" stays
as typed). A name with underscores inside it (XDG_CONFIG_HOME) and a
glob (/dev/ttyUSB*) are text, not markup.

    man_examples.py SCDOC PAGE.1.scd...
"""
import os
import re
import subprocess
import sys
import tempfile

# Wide enough that no example line is broken by the formatter.
RENDER_WIDTH = 200


def examples(source):
    """The lines of every ``` block, as the reader is meant to see them."""
    blocks, current = [], None
    for number, line in enumerate(source.splitlines(), 1):
        if line.strip() == "```":
            if current is None:
                current = []
            else:
                blocks.append(current)
                current = None
            continue
        if current is not None:
            current.append((number, line.replace("\\\\", "\\")))
    return blocks


def rendered(scdoc, source_path, folder):
    with open(source_path, "rb") as source:
        roff = subprocess.run([scdoc], stdin=source, capture_output=True, check=True).stdout
    page = os.path.join(folder, os.path.basename(source_path)[: -len(".scd")])
    with open(page, "wb") as out:
        out.write(roff)
    env = dict(os.environ, MANWIDTH=str(RENDER_WIDTH), MAN_KEEP_FORMATTING="", LC_ALL="C.UTF-8",
               MANROFFSEQ="", MANPAGER="cat", PAGER="cat")
    text = subprocess.run(["man", "-E", "UTF-8", "-l", page], capture_output=True, check=True,
                          env=env).stdout.decode("utf-8")
    # Drop overstrike (bold, underline) as col -b would.
    text = re.sub(".\b", "", text)
    return [line.strip() for line in text.splitlines()]


# A word between underscores or between asterisks, not part of a longer
# name: what scdoc did not turn into underlining or bold.
LEFTOVER_MARKUP = re.compile(r"_[A-Za-z][A-Za-z0-9]*_(?![A-Za-z0-9_])"
                             r"|\*[A-Za-z][A-Za-z0-9-]*\*(?![A-Za-z0-9])")


def leftover_markup(lines):
    """The rendered lines that show raw markup, with the markup found."""
    found = []
    for line in lines:
        for match in LEFTOVER_MARKUP.finditer(line):
            found.append((line, match.group(0)))
    return found


def main():
    scdoc, pages = sys.argv[1], sys.argv[2:]
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        for path in pages:
            with open(path, encoding="utf-8") as f:
                blocks = examples(f.read())
            if not blocks:
                print(f"FAIL: {path} has no example", file=sys.stderr)
                failures += 1
            lines = rendered(scdoc, path, folder)
            shown = set(lines)
            for line, markup in leftover_markup(lines):
                print(f"FAIL: {os.path.basename(path)} shows raw markup '{markup}': '{line}'",
                      file=sys.stderr)
                failures += 1
            for block in blocks:
                for number, line in block:
                    if line.strip() and line.strip() not in shown:
                        print(f"FAIL: {os.path.basename(path)}:{number}: the page does not show "
                              f"'{line.strip()}'", file=sys.stderr)
                        failures += 1
    if failures:
        return 1
    print(f"{len(pages)} manual pages: every example line shown as written, no raw markup")
    return 0


if __name__ == "__main__":
    sys.exit(main())
