#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs mandoc's lint over manual pages; any warning or error fails.
#   lint_manuals.sh PAGE...
# Exits 77 (skipped) when mandoc is not installed (Debian: apt-get install
# mandoc; scripts/install-deps.sh installs it).
set -u
if ! command -v mandoc >/dev/null; then
  echo "mandoc is not installed: the manual pages are not checked" >&2
  exit 77
fi
mandoc -T lint -W warning "$@"
