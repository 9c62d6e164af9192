/* SPDX-License-Identifier: MIT */
/* The C side of the tests' precompiled headers: empty (CMakeLists.txt). */
