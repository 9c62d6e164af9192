// SPDX-License-Identifier: MIT
// How long the C library's text of a directive can be, found from the
// directive and its arguments before it is formatted, so that a long line
// gets a buffer of its size at once instead of being measured first.
#ifndef DYNLOG_PRINTF_BOUND_H
#define DYNLOG_PRINTF_BOUND_H

#include <cstdarg>
#include <cstddef>

#include "printf_directive.h"

namespace dynlog {

// At least as many bytes as printf writes for a directive read in turn,
// whose arguments (a '*' width or precision, then the value) are fetched
// from *args; or, when that is more than `enough`, a number more than
// `enough` (a string is then read only that far).
std::size_t directive_length_bound(const PrintfDirective &d, std::size_t enough, va_list *args);

}  // namespace dynlog

#endif
