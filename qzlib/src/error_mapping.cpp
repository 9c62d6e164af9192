// SPDX-License-Identifier: MIT
#include "error_mapping.h"

#include <sqlite3.h>

namespace qzimpl {

qz_error error_from_sqlite(int sqlite_result) {
  switch (sqlite_result & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return QZ_OK;
    // The busy handler gave up: another connection kept the store locked.
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return QZ_TIMEOUT;
    // The file cannot be read as a store: damaged, truncated, unreadable,
    // a schema that does not match, out of memory or disk.
    case SQLITE_ERROR:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_SCHEMA:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_PROTOCOL:
    case SQLITE_NOMEM:
    case SQLITE_FULL:
      return QZ_ERROR;
    default:
      return QZ_UNKNOWN_ERROR;
  }
}

}  // namespace qzimpl
