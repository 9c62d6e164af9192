// SPDX-License-Identifier: MIT
// How a result of the database engine becomes a qz_error.
#ifndef QZLIB_ERROR_MAPPING_H
#define QZLIB_ERROR_MAPPING_H

#include "qzapi.h"

namespace qzimpl {

// sqlite_result is any SQLite result code, primary or extended.
qz_error error_from_sqlite(int sqlite_result);

}  // namespace qzimpl

#endif
