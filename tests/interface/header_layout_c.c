/* SPDX-License-Identifier: MIT */
/* The public header compiled as C, with the sizes every target must share. */
#include <sys/types.h>
#include <time.h>

#include "dyn_log.h"
#include "header_layout.h"

_Static_assert(sizeof(bool) == 1, "set_log_level's flag is one byte");
_Static_assert(sizeof(int) == 4, "the settings are 32-bit ints");
_Static_assert(sizeof(__log_file_name) == 32, "__log_file_name holds 32 chars");
_Static_assert(sizeof(time_t) == 8, "time_t is 64-bit (_TIME_BITS=64)");
_Static_assert(sizeof(off_t) == 8, "off_t is 64-bit (_FILE_OFFSET_BITS=64)");

struct dynlog_c_layout dynlog_c_layout_sizes(void) {
  struct dynlog_c_layout layout = {sizeof(bool), sizeof(int), sizeof(__log_file_name),
                                   sizeof(time_t), sizeof(off_t)};
  return layout;
}
