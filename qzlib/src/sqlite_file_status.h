// SPDX-License-Identifier: MIT
// SQLite's file status calls past 2038 on 32-bit ARM.
//
// Debian 12's armhf SQLite was built with a 32-bit time_t: its unix VFS
// reads a file's status through the C library's 32-bit-time stat64,
// fstat64 and lstat64, which fail with EOVERFLOW for a file any of whose
// times lies past 2038-01-19 03:14:07 UTC. Every store written or read
// after that date is such a file, and SQLite then opens none. Where the
// SQLite loaded holds exactly those three functions, they are replaced in
// its VFS table (xSetSystemCall) by the kernel's own stat64 calls, which
// fill the same record (the C library's 32-bit-time struct stat64 is the
// ARM kernel's) and cut the times to 32 bits instead of failing: SQLite
// reads only a file's device, inode, size, mode, link count and owner. Any
// other SQLite (one built with 64-bit time, another target) is left as it
// is.
#ifndef QZLIB_SQLITE_FILE_STATUS_H
#define QZLIB_SQLITE_FILE_STATUS_H

namespace qzlib {

// Makes the replacement once per process, before the first open; cheap
// afterwards. Call before every sqlite3_open_v2.
void keep_sqlite_file_status_past_2038();

}  // namespace qzlib

#endif
