// SPDX-License-Identifier: MIT
// The headers most test files include, precompiled once for all of them
// (CMakeLists.txt). Only C++ files see them; C files get an empty header.
#ifndef DYNTEST_PRECOMPILED_HEADERS_H
#define DYNTEST_PRECOMPILED_HEADERS_H

#ifdef __cplusplus
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#endif

#endif
