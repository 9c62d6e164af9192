// SPDX-License-Identifier: MIT
// A line being built in a fixed buffer, and the pieces written into it.
#ifndef DYNLOG_LINE_SINK_H
#define DYNLOG_LINE_SINK_H

#include <cstddef>
#include <cstring>

namespace dynlog {

// Collects a line into a fixed buffer. Bytes past the capacity are counted but
// not stored, so len tells the size a complete line needs.
struct LineSink {
  char *buf;
  std::size_t cap;
  std::size_t len;
};

// Where n more bytes go, or null when they do not fit (len still counts
// them). The pieces are inline, so that one of constant length is copied
// without a call.
inline char *sink_reserve(LineSink &sink, std::size_t n) {
  char *at = sink.len < sink.cap && n <= sink.cap - sink.len ? sink.buf + sink.len : nullptr;
  sink.len += n;
  return at;
}

inline void sink_put(LineSink &sink, const char *text, std::size_t n) {
  char *at = sink_reserve(sink, n);
  if (at != nullptr) std::memcpy(at, text, n);
}

inline void sink_puts(LineSink &sink, const char *text) { sink_put(sink, text, std::strlen(text)); }

// Room for `more` bytes past at, from the builder of the line buffer at lies
// in (line_layout.cpp): what is written up to at is moved to a larger
// buffer. Returns where at is now, with line_room_end set to that buffer's
// end, or null when the buffer cannot grow (it is not a line's, or no memory
// is left). The caller holds the output lock.
char *grow_line_room(char *at, std::size_t more);
extern char *line_room_end;

}  // namespace dynlog

#endif
