/* SPDX-License-Identifier: MIT */
/* The public header used from C99: compiled as C with pedantic warnings. */
#include <string.h>

#include "qzapi.h"

unsigned qzapi_c_error_size(void);
void qzapi_c_error_values(qz_error values[10]);
qz_error qzapi_c_call_with_nulls(void);

unsigned qzapi_c_error_size(void) { return (unsigned)sizeof(qz_error); }

/* The codes in the order of their values, as C sees them. */
void qzapi_c_error_values(qz_error values[10]) {
  const qz_error codes[10] = {QZ_OK,       QZ_TIMEOUT,       QZ_SHUTDOWN,   QZ_NOSUCH_ITEM,
                              QZ_TOO_LONG, QZ_INVALID_INPUT, QZ_WRONG_TYPE, QZ_ENCODING,
                              QZ_ERROR,    QZ_UNKNOWN_ERROR};
  memcpy(values, codes, sizeof codes);
}

qz_error qzapi_c_call_with_nulls(void) {
  bool value = false;
  return qz_get_bool(NULL, "t", 0, "f", &value);
}
