#!/bin/sh
# SPDX-License-Identifier: MIT
# Compiles compiled_level.c to an object, in C and as C++, without and with
# optimisation, and checks which format texts the object holds: with
# DYNLOG_COMPILED_LEVEL at warning, none of the debug and info shorthands'
# texts, plain, rate-limited or once-only, all of the warning and error
# ones; with no DYNLOG_COMPILED_LEVEL, all of them. C as C99 (the __atomic
# builtins) and as C11 (<stdatomic.h>).
#   compiled_level_object.sh C_COMPILER CXX_COMPILER INCLUDE_DIR...
set -eu
cc=$1
cxx=$2
shift 2
includes=
for dir in "$@"; do includes="$includes -I$dir"; done
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

has() { grep -c -a -F "$1" "$2" >/dev/null; }

check() { # object, expected presence of "compiled-out", of "compiled-in"
  for text in "compiled-out debug text" "compiled-out info text" \
    "compiled-out debug rate text" "compiled-out info rate text" \
    "compiled-out debug once text" "compiled-out info once text"; do
    if has "$text" "$1"; then present=yes; else present=no; fi
    [ "$present" = "$2" ] || { echo "$1: '$text' present: $present, expected $2" >&2; exit 1; }
  done
  for text in "compiled-in warning text" "compiled-in error text" \
    "compiled-in warning rate text" "compiled-in error rate text" \
    "compiled-in warning once text" "compiled-in error once text"; do
    has "$text" "$1" || { echo "$1: '$text' missing" >&2; exit 1; }
  done
}

for std in c99 c11 c++17; do
  if [ "$std" = c++17 ]; then compiler=$cxx lang=c++; else compiler=$cc lang=c; fi
  for opt in -O0 -O2; do
    # shellcheck disable=SC2086
    "$compiler" -x "$lang" -std=$std $opt -Wall -Wextra -Werror $includes \
      -DDYNLOG_COMPILED_LEVEL=DYNLOG_LEVEL_WARNING -c "$here/compiled_level.c" -o "$work/out.o"
    check "$work/out.o" no
    # shellcheck disable=SC2086
    "$compiler" -x "$lang" -std=$std $opt -Wall -Wextra -Werror $includes \
      -c "$here/compiled_level.c" -o "$work/all.o"
    check "$work/all.o" yes
  done
done
echo "compiled-out shorthands leave no format text in the object"
