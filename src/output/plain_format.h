// SPDX-License-Identifier: MIT
// The formatter for the plain directives most log messages use.
#ifndef DYNLOG_PLAIN_FORMAT_H
#define DYNLOG_PLAIN_FORMAT_H

#include <cstdarg>
#include <cstddef>

#include "line_sink.h"
#include "number_text.h"
#include "piece_copy.h"

namespace dynlog {

// The room put_plain_message needs past what it has written before each
// step, a piece of the format and the directive after it: the words of the
// piece copied while it is scanned, then a number or a string argument's
// first words.
constexpr std::size_t kPlainMargin = 2 * kWordwisePiece + kMaxNumberText;

// Writes the message at `at` when every directive in fmt is a plain %d, %i,
// %u, %x, %X, %c, %s or %% (no flag, width or precision; for the numbers no
// size or one of l, ll, z), which is what most log messages use, and the
// message ends at least kPlainMargin bytes before end; the bytes are those
// printf writes. Returns the message's end. Returns null, having written
// part of it and consumed part of *args, at the first other directive or
// when the room runs short: the message is then left to the C library's
// formatter, which writes the same bytes for these directives.
//
// A message that comes closer to end than a step needs is not left when
// its buffer can grow (grow_line_room): it goes on in the larger buffer,
// and the returned end lies there, so that a long line is built once.
char *put_plain_message(char *at, char *end, const char *fmt, va_list *args);

}  // namespace dynlog

#endif
