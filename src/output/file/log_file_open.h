// SPDX-License-Identifier: MIT
// Opening the log file, with the rules of shared folders.
//
// In a sticky folder that others may write (/tmp, /var/tmp) any local user
// may create the log file's name first, or a folder of the name, or take the
// place of one that a tmp cleaner removed. Once the name leads into such a
// folder, the walk of folder_walk.h holds for the rest of it (folders of
// root's or the effective user's that nobody else may write, links only of
// theirs or of the folder's owner, with one name), and what is opened there
// is written only when it is a regular file with one name that belongs to
// root, to the effective user or to the folder's owner. Anything else is
// refused; a block device is refused wherever it is.
//
// How a name is opened is looked up once per absolute name and effective
// user, with every message for a relative one (its working folder may have
// changed), and again after a refusal:
//   - no shared folder on the way (an ordinary name): opened by its name, the
//     only system call, links followed by the kernel as always;
//   - the file's own folder is a shared folder reached through folders that
//     nobody else may change (the default /tmp/<exec>.log): opened by its
//     path without following, then checked on the descriptor (one fstat);
//   - below that: walked from that folder with every message, an open and an
//     fstat for each folder and for the file (/tmp/logs/app.log: openat and
//     fstat of logs, then of app.log, and a close of the folder).
//
// The log file is never left on descriptor 0, 1 or 2: a process that closed
// its standard descriptors would otherwise write its standard error into it.
#ifndef DYNLOG_LOG_FILE_OPEN_H
#define DYNLOG_LOG_FILE_OPEN_H

#include <sys/types.h>

#include "shared/client_settings.h"
#include "sys/file_status.h"

namespace dynlog {

// What open_log_file returns in place of a descriptor.
enum OpenFailure : int {
  // The open failed; errno tells why.
  kOpenError = -1,
  // The rules refuse what the name leads to; nothing was written to it and
  // no descriptor is left open.
  kOpenRefused = -2,
};

// Where the opened file stands, for its rotation: name relative to folder
// (AT_FDCWD, or a descriptor of a folder the walk checked, which
// close_log_folder closes). A refused file's place has no name.
struct LogFilePlace {
  int folder;
  const char *name;
  // Found by the shared folders' rules: the name is looked at without
  // following a link, unless it is a link those rules followed (link).
  bool checked;
  bool link;
  // The name's folder is a shared folder, of owner.
  bool shared_folder;
  uid_t owner;
};

// Opens name (terminated within its copy) with flags and mode and says where
// it stands in *place (also after an open error).
// Returns the descriptor, or an OpenFailure (below 0). The caller holds the
// output lock, until after close_log_folder.
int open_log_file(const char (&name)[kFileNameCopyBytes], int flags, mode_t mode,
                  LogFilePlace *place);

// Closes the folder's descriptor that open_log_file left in place, if any.
void close_folder_of(LogFilePlace *place);
inline void close_log_folder(LogFilePlace *place) {
  if (place->folder >= 0) close_folder_of(place);
}

// Whether a checked place's file, st (its own status, not a link's target),
// may be rotated by a message that could not open it: a regular file, and in
// a shared folder one with one name of root's, the effective user's or the
// folder owner's, as an open would have required.
bool may_rotate_unopened(const LogFilePlace &place, const FileStatus &st);

}  // namespace dynlog

#endif
