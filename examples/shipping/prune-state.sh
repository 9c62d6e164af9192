#!/bin/sh
# SPDX-License-Identifier: MIT
# Removes the read positions that device.conf's rsyslog keeps of log
# generations that are gone. imfile writes one state file per file it read,
# imfile-state:<inode> or imfile-state:<inode>:<hash>, in its work directory
# (DYNLOG_SHIP_STATE), and device.conf keeps them when a file goes away
# (deleteStateOnFileDelete="off"), one per rotation.
#
#   prune-state.sh STATE_DIR LOG_FILE [MINUTES]
#
# Removes a state file whose inode is neither LOG_FILE's nor its backup's
# (LOG_FILE.1), and that was last written more than MINUTES ago (default 10):
# at a rotation the position of the renamed file is written, then read back
# for the backup within the same second. Touches nothing else. Run it from a
# timer, for instance hourly; POSIX sh, find and stat (BusyBox has them).
set -eu
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: prune-state.sh STATE_DIR LOG_FILE [MINUTES]" >&2
  exit 2
fi
state=$1
log=$2
minutes=${3:-10}
case $minutes in
'' | *[!0-9]*)
  echo "prune-state.sh: MINUTES must be a whole number, not '$minutes'" >&2
  exit 2
  ;;
esac
if [ ! -d "$state" ]; then
  echo "prune-state.sh: no folder $state" >&2
  exit 1
fi

# " <inode> <inode> ", the files a position may still be needed for.
live=" $(stat -c %i "$log" "$log.1" 2>/dev/null | tr '\n' ' ')"
find "$state" -maxdepth 1 -type f -name 'imfile-state:*' -mmin +"$minutes" |
  while IFS= read -r file; do
    inode=${file##*/imfile-state:}
    inode=${inode%%:*}
    case $live in
    *" $inode "*) ;;
    *) rm -f -- "$file" ;;
    esac
  done
