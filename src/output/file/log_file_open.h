// SPDX-License-Identifier: MIT
// Opening the log file, with the rules of a shared folder.
//
// In a sticky, world-writable folder (like /tmp) any user may create the
// log file's name first: as a symbolic link to a file of the process's user
// (which the process would then append to), as a file of their own (which
// would receive the process's lines), as a hard link to a file of the
// process's user elsewhere on the same file system, or as a FIFO they hold
// open and never read (which would hold the output lock for a second per
// line). There the rules that Linux applies with fs.protected_symlinks,
// fs.protected_fifos, fs.protected_regular and fs.protected_hardlinks hold
// whatever those settings are:
//   - a symbolic link is followed only when it belongs to the process's
//     effective user or to the folder's owner; this holds for every folder
//     of the name that lies in such a folder as well as for the file;
//   - an existing FIFO or regular file is written only when it belongs to
//     one of them, and a regular file only when it has no other name.
// They are checked on what was opened (the link itself, then the descriptor),
// never on a name looked up before: in a sticky folder an entry can be
// replaced only by its owner or the folder's, so a checked entry stays.
//
// In an ordinary folder nothing changes: links are followed and the open is
// the only system call. The folders' kinds and owners and the effective user
// are looked up once per absolute log file name, and with every message for
// a relative one (the working folder may have changed); a sticky folder costs
// one fstat more per message.
//
// The log file is never left on descriptor 0, 1 or 2: a process that closed
// its standard descriptors would otherwise write its standard error into it.
#ifndef DYNLOG_LOG_FILE_OPEN_H
#define DYNLOG_LOG_FILE_OPEN_H

#include <sys/types.h>

#include "shared/client_settings.h"

namespace dynlog {

// What open_log_file returns in place of a descriptor.
enum OpenFailure : int {
  // The open failed; errno tells why.
  kOpenError = -1,
  // The rules refuse what the name leads to; nothing was written to it and
  // no descriptor is left open.
  kOpenRefused = -2,
};

// Opens name (terminated within its copy) with flags and mode (O_NOFOLLOW is
// added in a shared folder).
// Returns the descriptor, or an OpenFailure (below 0). The caller holds the
// output lock.
int open_log_file(const char (&name)[kFileNameCopyBytes], int flags, mode_t mode);

}  // namespace dynlog

#endif
