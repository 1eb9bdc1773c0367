#!/usr/bin/env python3
"""Every manual page rendered as man(1) shows it, and every example in it
read back as written: each line of each example block of the scdoc source
must appear in the page that man -l renders, character for character, a
line-continuation backslash at its end included. In the source a literal
backslash is written twice, since roff takes a single one for its own; a
single one is a slip this test catches.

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
            shown = set(rendered(scdoc, path, folder))
            for block in blocks:
                for number, line in block:
                    if line.strip() and line.strip() not in shown:
                        print(f"FAIL: {os.path.basename(path)}:{number}: the page does not show "
                              f"'{line.strip()}'", file=sys.stderr)
                        failures += 1
    if failures:
        return 1
    print(f"{len(pages)} manual pages: every example line shown as written")
    return 0


if __name__ == "__main__":
    sys.exit(main())
