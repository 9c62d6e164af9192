// SPDX-License-Identifier: MIT
// The line being built: where its bytes are kept, how it grows, and how it
// is handed to its descriptor.
//
// A line is built in one of three ways, and only this type tells them apart:
// - in the static line buffer (kLineBufferBytes), which only the holder of
//   the output lock uses, so that a line costs its caller neither stack nor
//   heap: nearly every line;
// - on the heap, past it: the static buffer's bytes are moved to a heap
//   buffer that grows as the line needs, or the line is built again in one
//   of the size it was counted to; either way it is written in one write;
// - in pieces, when no memory is left: the static buffer holds what is
//   built until it is full, then it is written out and filled again, so that
//   the line goes out complete, in several writes.
// A line over a caller's buffer (storage kFixed) never grows: bytes past its
// capacity are counted but not stored, so len tells the size a complete
// line needs.
//
// The formatters and the prefixes write into a line through reserve, put
// and, for a formatter that writes at a place of its own, grow: none of them
// knows which way the line is built.
#ifndef DYNLOG_LINE_BUFFER_H
#define DYNLOG_LINE_BUFFER_H

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace dynlog {

constexpr std::size_t kLineBufferBytes = 8192;

// How much of a line reached the descriptor.
enum class LineWritten { kWhole, kNothing, kCut };

inline LineWritten line_written(std::size_t done, std::size_t len) {
  if (done == len) return LineWritten::kWhole;
  return done == 0 ? LineWritten::kNothing : LineWritten::kCut;
}

// Where a line goes: its descriptor, the write that hands a built line to
// it in one go (returning the bytes written), and whether the descriptor
// may be written with writes that are not bounded (several plain writes, the
// C library's, for a line in pieces; null for always).
struct LineSink {
  int fd;
  std::size_t (*write)(int fd, const char *buf, std::size_t len);
  bool (*unbounded_ok)();
};

struct LineBuffer {
  enum class Storage : unsigned char { kFixed, kStatic, kHeap, kPieces };

  char *buf;
  std::size_t cap;
  std::size_t len;
  Storage storage = Storage::kFixed;
  // A line in pieces: its descriptor, and whether a write of it failed.
  int pieces_fd = -1;
  bool pieces_failed = false;

  // A line in the static line buffer. The caller holds the output lock.
  static LineBuffer in_static_buffer() {
    return {static_buffer_, kLineBufferBytes, 0, Storage::kStatic};
  }

  ~LineBuffer() {
    if (storage == Storage::kHeap) std::free(buf);
  }
  LineBuffer(const LineBuffer &) = delete;
  LineBuffer &operator=(const LineBuffer &) = delete;

  // Whether every byte counted is stored, with room for a terminator after
  // them: vsnprintf always terminates, so a message that exactly fills the
  // buffer has lost its last byte.
  bool whole() const { return len < cap; }

  // Where n more bytes go, or null when they do not fit (len still counts
  // them). A line in pieces writes out what it holds first. Inline, so that
  // a piece of constant length is copied without a call.
  char *reserve(std::size_t n) {
    if (__builtin_expect(storage == Storage::kPieces, 0) && cap - len < n) flush_pieces();
    char *at = len < cap && n <= cap - len ? buf + len : nullptr;
    len += n;
    return at;
  }

  void put(const char *text, std::size_t n) {
    if (__builtin_expect(storage == Storage::kPieces, 0) && cap - len < n) {
      put_piece(text, n);
      return;
    }
    char *at = reserve(n);
    if (at != nullptr) std::memcpy(at, text, n);
  }

  void puts(const char *text) { put(text, std::strlen(text)); }

  // Room for `more` bytes past at, a place at or before buf + cap that a
  // formatter has written up to: the bytes before at moved to a heap buffer
  // (from the static buffer, or from a smaller heap buffer). Returns where
  // at is now, with buf + cap the room's end; null, the line unchanged, when
  // it cannot grow (a caller's buffer, a line in pieces, no memory left).
  // len is the formatter's to set, at the place it reached.
  char *grow(char *at, std::size_t more);

  // Room for n bytes and a terminator past len, the line grown when it has
  // less; false when it cannot grow. A line in pieces writes out what it
  // holds first, and has room for what its buffer holds.
  bool room_for(std::size_t n) {
    if (len < cap && cap - len > n) return true;
    return make_room(n);
  }

  // Whether the line is built in pieces: each part written as it comes.
  bool in_pieces() const { return storage == Storage::kPieces; }

  // Writes out what a line in pieces holds; false when a write of it
  // failed.
  bool flush_pieces();

  // A line of len bytes built again, now that its length is known: in a heap
  // buffer of its size; when no memory is left, in pieces on the sink's
  // descriptor, unless the sink says its descriptor takes no unbounded
  // writes: then a line without a buffer (buf null), which nothing is to be
  // built in.
  static LineBuffer for_long_line(const LineSink &sink, std::size_t len);

  // Hands a line built by for_long_line to the sink: the heap line in one
  // write, what a line in pieces still holds written out. Tells how much of
  // it was written; which pieces of a line in pieces arrived is not known: a
  // failure counts as a cut line.
  LineWritten hand_over(const LineSink &sink);

 private:
  bool make_room(std::size_t n);
  void put_piece(const char *text, std::size_t n);

  static char static_buffer_[kLineBufferBytes];
};

}  // namespace dynlog

#endif
