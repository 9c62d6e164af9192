// SPDX-License-Identifier: MIT
// qz_error_string and the layout of qz_error seen from C and C++.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <type_traits>

#include "qzapi.h"

extern "C" unsigned qzapi_c_error_size(void);
extern "C" void qzapi_c_error_values(qz_error values[10]);
extern "C" qz_error qzapi_c_call_with_nulls(void);

namespace {

bool printable(const std::string &text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return !text.empty();
}

TEST(ErrorString, EachCodeHasItsOwnPrintableTextNamingIt) {
  const std::pair<qz_error, const char *> codes[] = {{QZ_OK, "QZ_OK"},
                                                     {QZ_TIMEOUT, "QZ_TIMEOUT"},
                                                     {QZ_SHUTDOWN, "QZ_SHUTDOWN"},
                                                     {QZ_NOSUCH_ITEM, "QZ_NOSUCH_ITEM"},
                                                     {QZ_TOO_LONG, "QZ_TOO_LONG"},
                                                     {QZ_INVALID_INPUT, "QZ_INVALID_INPUT"},
                                                     {QZ_WRONG_TYPE, "QZ_WRONG_TYPE"},
                                                     {QZ_ENCODING, "QZ_ENCODING"},
                                                     {QZ_ERROR, "QZ_ERROR"},
                                                     {QZ_UNKNOWN_ERROR, "QZ_UNKNOWN_ERROR"}};
  std::set<std::string> seen;
  for (const auto &code : codes) {
    const std::string text = qz_error_string(code.first);
    EXPECT_TRUE(printable(text)) << code.second;
    EXPECT_EQ(text.rfind(std::string(code.second) + ":", 0), 0u) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 10u);
}

TEST(ErrorString, OtherValuesGetTheFallbackText) {
  const std::string fallback = qz_error_string(static_cast<qz_error>(10));
  EXPECT_EQ(fallback, "unknown qz_error value");
  for (uint32_t value : {42u, 0x80000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(qz_error_string(static_cast<qz_error>(value)), fallback) << value;
  }
}

TEST(ErrorLayout, FixedValuesAndWidthInCAndCxx) {
  static_assert(std::is_same<std::underlying_type<qz_error>::type, uint32_t>::value, "");
  EXPECT_EQ(sizeof(qz_error), 4u);
  EXPECT_EQ(qzapi_c_error_size(), 4u);
  const qz_error values[] = {QZ_OK,       QZ_TIMEOUT,       QZ_SHUTDOWN,   QZ_NOSUCH_ITEM,
                             QZ_TOO_LONG, QZ_INVALID_INPUT, QZ_WRONG_TYPE, QZ_ENCODING,
                             QZ_ERROR,    QZ_UNKNOWN_ERROR};
  qz_error from_c[10] = {};
  qzapi_c_error_values(from_c);
  for (uint32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(static_cast<uint32_t>(values[i]), i);
    EXPECT_EQ(static_cast<uint32_t>(from_c[i]), i);
  }
}

TEST(ErrorLayout, CCallerGetsInvalidInput) {
  EXPECT_EQ(qzapi_c_call_with_nulls(), QZ_INVALID_INPUT);
}

}  // namespace
