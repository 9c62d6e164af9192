// SPDX-License-Identifier: MIT
// The translation unit that precompiles the tests' common headers (CMakeLists.txt).
