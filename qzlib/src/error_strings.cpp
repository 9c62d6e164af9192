// SPDX-License-Identifier: MIT
// Texts for qz_error values.
#include "export.h"
#include "qzapi.h"

extern "C" QZ_EXPORT const char *qz_error_string(qz_error err) {
  switch (err) {
    case QZ_OK:
      return "QZ_OK: success";
    case QZ_TIMEOUT:
      return "QZ_TIMEOUT: the configuration store stayed locked too long";
    case QZ_SHUTDOWN:
      return "QZ_SHUTDOWN: the configuration store was removed or replaced";
    case QZ_NOSUCH_ITEM:
      return "QZ_NOSUCH_ITEM: no such field in the configuration store";
    case QZ_TOO_LONG:
      return "QZ_TOO_LONG: the value does not fit in the buffer";
    case QZ_INVALID_INPUT:
      return "QZ_INVALID_INPUT: invalid argument";
    case QZ_WRONG_TYPE:
      return "QZ_WRONG_TYPE: the field has another type";
    case QZ_ENCODING:
      return "QZ_ENCODING: the value holds bytes outside printable ASCII";
    case QZ_ERROR:
      return "QZ_ERROR: the configuration store cannot be read";
    case QZ_UNKNOWN_ERROR:
      return "QZ_UNKNOWN_ERROR: unrecognised failure of the configuration store";
  }
  return "unknown qz_error value";
}
