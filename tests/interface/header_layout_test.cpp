// SPDX-License-Identifier: MIT
// The public header's types have the same size on every target, and C and
// C++ clients see the same layout.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <ctime>

#include "dyn_log.h"
#include "header_layout.h"

static_assert(sizeof(bool) == 1, "set_log_level's flag is one byte");
static_assert(sizeof(int) == 4, "the settings are 32-bit ints");
static_assert(alignof(int) == 4, "the settings are 4-byte aligned");
static_assert(DYNLOG_FILE_NAME_SIZE == 32, "__log_file_name holds 32 chars");
static_assert(sizeof(__log_file_name) == DYNLOG_FILE_NAME_SIZE, "__log_file_name holds 32 chars");
static_assert(sizeof(time_t) == 8, "time_t is 64-bit (_TIME_BITS=64)");
static_assert(sizeof(off_t) == 8, "off_t is 64-bit (_FILE_OFFSET_BITS=64)");

TEST(HeaderLayout, CAndCppClientsSeeTheSameSizes) {
  const dynlog_c_layout c = dynlog_c_layout_sizes();
  EXPECT_EQ(c.bool_size, sizeof(bool));
  EXPECT_EQ(c.int_size, sizeof(int));
  EXPECT_EQ(c.file_name_size, sizeof(__log_file_name));
  EXPECT_EQ(c.time_size, sizeof(time_t));
  EXPECT_EQ(c.offset_size, sizeof(off_t));
}
