# SPDX-License-Identifier: MIT
"""Where a case's log file stands for one in an ordinary folder: a new
folder in a short base that has no shared folder (sticky and writable by
others, like /tmp) on its path. The rule, the same in C++
(bench/scratch_folder.h) and in the shell (bench/scratch_folder.sh), is in
bench/README.md."""

import os
import stat
import sys
import tempfile

BASES = ("/run", "~")
# The longest base: its scratch folder stays within the client's 20
# characters.
BASE_CHARS = 10
# The scratch folder's length where the base allows it (/run, /root, /tmp):
# the client runs from a path in it, whose length moves its stack.
SCRATCH_CHARS = 16
RANDOM_CHARS = 8  # tempfile's


def below_shared_folder(path):
    """Whether a folder on the way to path (path's own included) is sticky
    and writable by others."""
    at = "/"
    for part in [""] + path.strip("/").split("/"):
        at = os.path.join(at, part)
        try:
            mode = os.stat(at).st_mode
        except OSError:
            return True
        if mode & stat.S_ISVTX and mode & (stat.S_IWGRP | stat.S_IWOTH):
            return True
    return False


def _made_in(base, prefix):
    """A new folder in base, its name prefix padded or cut so that the path
    is SCRATCH_CHARS long where the base allows, else as short as it goes."""
    room = max(1, SCRATCH_CHARS - len(base) - 1 - RANDOM_CHARS)
    return tempfile.mkdtemp(prefix=(prefix * room)[:room], dir=base)


def ordinary_scratch_folder(prefix):
    """A new folder "<base>/<prefix><random>", base the first of /run and
    $HOME that is at most BASE_CHARS long, lies below no shared folder and
    takes it; else in /tmp, after a note on standard error."""
    for base in BASES:
        base = os.path.expanduser(base)
        if not base.startswith("/") or len(base) > BASE_CHARS or below_shared_folder(base):
            continue
        try:
            return _made_in(base, prefix)
        except OSError:
            continue
    print(f"icount: neither /run nor $HOME ({os.environ.get('HOME', 'unset')}) is a short "
          "ordinary folder that takes a new folder; the scratch folder is in /tmp, and its "
          "cases measure a name below a shared folder", file=sys.stderr)
    return shared_scratch_folder(prefix)


def shared_scratch_folder(prefix):
    """A new folder of the user's in /tmp, for the cases of a name below it."""
    return _made_in("/tmp", prefix)
