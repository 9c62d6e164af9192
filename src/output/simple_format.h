// SPDX-License-Identifier: MIT
// The formatter for the simple directives most log messages use.
#ifndef DYNLOG_SIMPLE_FORMAT_H
#define DYNLOG_SIMPLE_FORMAT_H

#include <cstdarg>
#include <cstddef>

#include "line_buffer.h"
#include "message.h"
#include "number_text.h"
#include "piece_copy.h"

namespace dynlog {

// The room put_simple_message needs past what it has written before each
// step, a piece of the format and the directive after it: the words of the
// piece copied while it is scanned, then a number or a string argument's
// first words.
constexpr std::size_t kSimpleMargin = 2 * kWordwisePiece + kMaxNumberText;

// Writes the message at `at`, a place in line past what it holds, when every
// directive in fmt is a simple %d, %i, %u, %x, %X, %c, %s or %% (no flag,
// width or precision; for the numbers no size or one of l, ll, z), which is
// what most log messages use; the bytes are those printf writes. Returns
// the message's end, in line's buffer, which may have grown (a message that
// comes closer to the buffer's end than a step needs goes on in a larger
// one, so that a long line is built once); line's len is the caller's to
// set. Returns null, having written part of it past len, at the first other directive or when the
// line cannot grow: the message is then left to the C library's formatter, which writes the same
// bytes for these directives.
char *put_simple_message(char *at, LineBuffer &line, const Message &message);

}  // namespace dynlog

#endif
