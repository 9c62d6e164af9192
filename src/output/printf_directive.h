// SPDX-License-Identifier: MIT
// A printf directive read as the C library reads it, for the directives it
// reads in one way only; what else a format may hold is not read at all.
#ifndef DYNLOG_PRINTF_DIRECTIVE_H
#define DYNLOG_PRINTF_DIRECTIVE_H

#include <cstdarg>

namespace dynlog {

// The type an argument is fetched as.
enum class ArgType : unsigned char {
  kNone,  // %% and %m take no value
  kInt,
  kLong,
  kLongLong,
  kIntMax,
  kSize,
  kPtrdiff,
  kWint,
  kDouble,
  kLongDouble,
  kPointer,
};

// Argument positions (N$) up to this are read; a higher one is not.
constexpr int kMaxArgPosition = 256;

// One directive, from its '%' to past its conversion.
struct PrintfDirective {
  const char *end;
  bool stores;            // %n
  bool positional;        // its arguments are numbered (N$, *N$)
  bool sequential;        // it takes arguments in turn (a value or a '*')
  bool amount_from_args;  // a '*' width or precision
  // The argument numbers of a positional directive (0: none).
  int width_arg, precision_arg, value_arg;
  // In turn: a '*' width, then a '*' precision, then the value.
  bool width_star, precision_star;
  ArgType value;
  char conversion;
  // The width and precision written in the directive (precision -1: none).
  int width, precision;
  bool digit_flags;  // ' or I: digits grouped, or the locale's own digits
  bool wide;         // %lc, %C, %ls, %S
};

// Reads the directive whose '%' is at p, exactly as the C library does.
// Returns false for any directive it might read otherwise or not at all: a
// conversion it does not know, a length it does not combine with the
// conversion, a run of length letters, an argument number of 0, a '*'
// followed by digits without '$', a number it cannot hold, a lone '%'.
bool read_printf_directive(const char *p, PrintfDirective *d);

// Fetches, from *args, the arguments a directive read in turn takes.
void skip_directive_arguments(const PrintfDirective &d, va_list *args);
// Fetches, from *args, one value of the type.
void skip_value(ArgType value, va_list *args);

}  // namespace dynlog

#endif
