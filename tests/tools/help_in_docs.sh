#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks that every line of `qzcfg --help` stands, indented as a code block,
# in a document (docs/configuration.md), so that the reference and the tool
# say the same.
#   help_in_docs.sh DOCUMENT [EMULATOR] QZCFG
set -eu
document=$1
shift
help=$("$@" --help)
missing=0
printf '%s\n' "$help" | while IFS= read -r line; do
  [ -z "$line" ] && continue
  if ! grep -qxF "    $line" "$document"; then
    echo "not in $document: $line" >&2
    exit 1
  fi
done || missing=1
exit "$missing"
