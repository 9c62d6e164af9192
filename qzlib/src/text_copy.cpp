// SPDX-License-Identifier: MIT
#include "text_copy.h"

#include <cstring>

namespace qzimpl {

qz_error copy_text(const unsigned char *bytes, int length, char *buf, int size) {
  if (length >= size) {
    buf[0] = '\0';
    return QZ_TOO_LONG;
  }
  for (int i = 0; i < length; ++i) {
    if (bytes[i] < 0x20 || bytes[i] > 0x7E) {
      buf[0] = '\0';
      return QZ_ENCODING;
    }
  }
  if (length > 0) std::memcpy(buf, bytes, static_cast<size_t>(length));
  buf[length] = '\0';
  return QZ_OK;
}

}  // namespace qzimpl
