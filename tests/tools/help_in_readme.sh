#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks that every line of `qzcfg --help` stands, indented as a code block,
# in the README, so that the reference and the tool say the same.
#   help_in_readme.sh README.md [EMULATOR] QZCFG
set -eu
readme=$1
shift
help=$("$@" --help)
missing=0
printf '%s\n' "$help" | while IFS= read -r line; do
  [ -z "$line" ] && continue
  if ! grep -qxF "    $line" "$readme"; then
    echo "not in $readme: $line" >&2
    exit 1
  fi
done || missing=1
exit "$missing"
