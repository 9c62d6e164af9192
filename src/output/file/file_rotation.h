// SPDX-License-Identifier: MIT
// Size-based rotation of the log file to its single backup "<name>.1".
#ifndef DYNLOG_FILE_ROTATION_H
#define DYNLOG_FILE_ROTATION_H

#include "log_file_open.h"
#include "sys/file_status.h"

namespace dynlog {

// A file rotates once its size is strictly greater than this.
constexpr long long kRotateAboveBytes = 1000000;

// Runs after every pass of the file destination, under the output lock.
//
// place is where the message's open found the log file; fd the file as the
// message opened it, with written its status taken after the message was
// written. fd is -1 (and written null) when the open failed, and the file is
// then looked up by name; not where the shared folders' rules held, since
// nothing there was checked. A place without a name (a refused one) is never
// rotated. A file at or below the limit costs nothing more.
//
// Processes sharing the file coordinate through an advisory lock on it: the
// one that takes the lock first rotates; the others find, once they hold it,
// that the name no longer refers to the file they measured, and do nothing.
// Where the rules held, the name is looked at without following a link and
// renamed within the folder the open checked.
//
// When the rename fails, the file is emptied in place through fd, so that
// it stays bounded.
void rotate_if_needed(const LogFilePlace &place, int fd, const FileStatus *written);

}  // namespace dynlog

#endif
