// SPDX-License-Identifier: MIT
// Load sizes that shrink under slow execution (emulation, sanitizers).
#ifndef DYNLOG_TEST_SCALE_H
#define DYNLOG_TEST_SCALE_H

namespace dyntest {

// DYNLOG_TEST_SCALE from the environment, a factor in (0, 1]; 1 when unset
// or not a number in that range.
double test_scale();

// full * test_scale(), at least minimum.
int scaled(int full, int minimum);

}  // namespace dyntest

#endif
