/* The public header used from C99: compiled as C with pedantic warnings. */
#include <string.h>

#include "qzapi.h"

unsigned qzapi_c_error_size(void);
unsigned qzapi_c_error_value(const char *name);
qz_error qzapi_c_call_with_nulls(void);

unsigned qzapi_c_error_size(void) { return (unsigned)sizeof(qz_error); }

unsigned qzapi_c_error_value(const char *name) {
  static const struct {
    const char *name;
    qz_error value;
  } values[] = {{"QZ_OK", QZ_OK},
                {"QZ_TIMEOUT", QZ_TIMEOUT},
                {"QZ_SHUTDOWN", QZ_SHUTDOWN},
                {"QZ_NOSUCH_ITEM", QZ_NOSUCH_ITEM},
                {"QZ_TOO_LONG", QZ_TOO_LONG},
                {"QZ_INVALID_INPUT", QZ_INVALID_INPUT},
                {"QZ_WRONG_TYPE", QZ_WRONG_TYPE},
                {"QZ_ENCODING", QZ_ENCODING},
                {"QZ_ERROR", QZ_ERROR},
                {"QZ_UNKNOWN_ERROR", QZ_UNKNOWN_ERROR}};
  size_t i;
  for (i = 0; i < sizeof values / sizeof values[0]; ++i) {
    if (strcmp(values[i].name, name) == 0) return values[i].value;
  }
  return 0xFFFFFFFFu;
}

qz_error qzapi_c_call_with_nulls(void) {
  bool value = false;
  return qz_get_bool(NULL, "t", 0, "f", &value);
}
