/* SPDX-License-Identifier: MIT */
/* The sizes of the public header's types as a C client sees them. */
#ifndef DYNLOG_TEST_HEADER_LAYOUT_H
#define DYNLOG_TEST_HEADER_LAYOUT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct dynlog_c_layout {
  size_t bool_size;
  size_t int_size;
  size_t file_name_size;
  size_t time_size;
  size_t offset_size;
};

struct dynlog_c_layout dynlog_c_layout_sizes(void);

#ifdef __cplusplus
}
#endif

#endif
