// SPDX-License-Identifier: MIT
#include "test_scale.h"

#include <cstdlib>

namespace dyntest {

double test_scale() {
  const char *text = std::getenv("DYNLOG_TEST_SCALE");
  if (text == nullptr || *text == '\0') return 1.0;
  char *end = nullptr;
  const double value = std::strtod(text, &end);
  if (*end != '\0' || !(value > 0.0) || value > 1.0) return 1.0;
  return value;
}

int scaled(int full, int minimum) {
  const int n = static_cast<int>(full * test_scale());
  return n < minimum ? minimum : n;
}

}  // namespace dyntest
