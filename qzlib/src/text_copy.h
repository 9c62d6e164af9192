// SPDX-License-Identifier: MIT
// Copying a stored text into a caller's buffer, bounded by its size.
#ifndef QZLIB_TEXT_COPY_H
#define QZLIB_TEXT_COPY_H

#include "qzapi.h"

namespace qzimpl {

// Writes bytes[0..length) and a terminating zero into buf of size bytes.
// QZ_TOO_LONG when that does not fit, QZ_ENCODING when a byte is outside
// printable ASCII; buf then holds an empty text. size must be at least 1.
qz_error copy_text(const unsigned char *bytes, int length, char *buf, int size);

}  // namespace qzimpl

#endif
