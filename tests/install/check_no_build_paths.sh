#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks that no file of an installed (or staged) tree holds a path of the
# build machine: the source folder, the build folder, a staging folder.
# Binaries are searched too (debug information, RPATH, strings).
#   check_no_build_paths.sh TREE PATH...
# Prints each file with the path it holds and exits 1 if there is any.
set -eu
tree=$1
shift
found=0
for path in "$@"; do
  files=$(grep -rlaF -- "$path" "$tree" || true)
  if [ -n "$files" ]; then
    printf 'installed files that hold the build machine path %s:\n%s\n' "$path" "$files" >&2
    found=1
  fi
done
exit "$found"
