# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# make_scratch_folder PREFIX prints a new folder "<base>/PREFIXXXXXXX" for a
# log file that stands for one in an ordinary folder: base the first of /run
# and $HOME that is at most 10 characters long, has no shared folder (sticky
# and writable by others, like /tmp) on its path and takes the new folder;
# else /tmp, after a note on standard error that the case then measures a
# name below a shared folder. The rule, the same in C++ (scratch_folder.h)
# and in Python (icount/scratch.py), is in bench/README.md.

# Whether a folder on the way to $1 ($1 included) is sticky and writable by
# others.
below_shared_folder() {
  local path=$1 at=
  local -a parts
  IFS=/ read -ra parts <<<"${path#/}"
  for part in "" "${parts[@]}"; do
    at=${at%/}/$part
    [ -d "$at" ] || return 0
    if [ -k "$at" ] && [ -n "$(find "$at" -maxdepth 0 \( -perm -g=w -o -perm -o=w \))" ]; then
      return 0
    fi
  done
  return 1
}

make_scratch_folder() {
  local prefix=$1 base
  for base in /run "${HOME:-}"; do
    case $base in /*) ;; *) continue ;; esac
    [ "${#base}" -le 10 ] || continue
    below_shared_folder "$base" && continue
    mktemp -d "$base/${prefix}XXXXXX" 2>/dev/null && return 0
  done
  echo "bench: neither /run nor \$HOME (${HOME:-unset}) is a short ordinary folder that takes" \
    "a new folder; the scratch folder is in /tmp, and its cases measure a name below a" \
    "shared folder" >&2
  mktemp -d "/tmp/${prefix}XXXXXX"
}
