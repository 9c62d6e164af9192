// SPDX-License-Identifier: MIT
// The version macros of dyn_log.h spell the project's version, in C and C++.
#include <gtest/gtest.h>

#include <string>

#include "dyn_log.h"

extern "C" {
const char *dynlog_c_version_string(void);
int dynlog_c_version_number(int which);
}

TEST(HeaderVersion, MacrosSpellTheProjectVersionInCAndCpp) {
  EXPECT_STREQ(DYNLOG_VERSION_STRING, DYNLOG_TEST_PROJECT_VERSION);
  EXPECT_EQ(std::to_string(DYNLOG_VERSION_MAJOR) + "." + std::to_string(DYNLOG_VERSION_MINOR) +
                "." + std::to_string(DYNLOG_VERSION_PATCH),
            DYNLOG_VERSION_STRING);
  EXPECT_STREQ(dynlog_c_version_string(), DYNLOG_VERSION_STRING);
  EXPECT_EQ(dynlog_c_version_number(0), DYNLOG_VERSION_MAJOR);
  EXPECT_EQ(dynlog_c_version_number(1), DYNLOG_VERSION_MINOR);
  EXPECT_EQ(dynlog_c_version_number(2), DYNLOG_VERSION_PATCH);
}
