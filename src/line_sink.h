// A line being built in a fixed buffer, and the pieces written into it.
#ifndef DYNLOG_LINE_SINK_H
#define DYNLOG_LINE_SINK_H

#include <cstddef>

namespace dynlog {

// Collects a line into a fixed buffer. Bytes past the capacity are counted but
// not stored, so len tells the size a complete line needs.
struct LineSink {
  char *buf;
  std::size_t cap;
  std::size_t len;
};

void sink_put(LineSink &sink, const char *text, std::size_t n);
void sink_puts(LineSink &sink, const char *text);
// Decimal, with a minus sign for negative values.
void sink_put_int(LineSink &sink, long long value);
void sink_put_decimal(LineSink &sink, unsigned long long value);
// Hexadecimal with the 16 digit characters given, no prefix.
void sink_put_hex(LineSink &sink, unsigned long long value, const char *digit_chars);

}  // namespace dynlog

#endif
