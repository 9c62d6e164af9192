#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The README stays a ten-minute read: at most 2,500 words of prose.

Prose is what is left of the file without its code (fenced blocks, and
blocks indented by four spaces after a blank line), its tables (lines that
begin with '|') and its HTML comments; a word is what whitespace separates,
as wc -w counts. Details belong in docs/.

  check_readme_length.py PROJECT_SOURCE_DIR [LIMIT]
"""
import pathlib
import sys


def prose_words(text):
    words = 0
    fenced = indented = False
    after_blank = True
    for line in text.splitlines():
        if line.startswith("```"):
            fenced = not fenced
            after_blank = False
            continue
        if fenced:
            continue
        if line.startswith("    ") and (after_blank or indented):
            indented = True
            continue
        if not line.strip():
            after_blank = True
            continue
        indented = after_blank = False
        if line.lstrip().startswith("|") or line.startswith("<!--"):
            continue
        words += len(line.split())
    return words


def main(root, limit):
    words = prose_words((root / "README.md").read_text(encoding="utf-8"))
    if words > limit:
        print(f"README.md: {words} words of prose, more than {limit}: "
              "move the details into docs/", file=sys.stderr)
        return 1
    print(f"README.md: {words} words of prose (at most {limit})")
    return 0


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(pathlib.Path(sys.argv[1]), int(sys.argv[2]) if len(sys.argv) == 3 else 2500))
