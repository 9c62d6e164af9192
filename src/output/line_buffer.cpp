// SPDX-License-Identifier: MIT
#include "line_buffer.h"

#include <cstdlib>
#include <cstring>

#include "write_all.h"

namespace dynlog {

char LineBuffer::static_buffer_[kLineBufferBytes];

char *LineBuffer::grow(char *at, std::size_t more) {
  if (storage != Storage::kStatic && storage != Storage::kHeap) return nullptr;
  const auto used = static_cast<std::size_t>(at - buf);
  std::size_t new_cap = 2 * cap;
  if (new_cap < used + more) new_cap = used + more;
  char *grown = static_cast<char *>(std::malloc(new_cap));
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, buf, used);
  if (storage == Storage::kHeap) std::free(buf);
  buf = grown;
  cap = new_cap;
  storage = Storage::kHeap;
  return grown + used;
}

bool LineBuffer::make_room(std::size_t n) {
  if (storage == Storage::kPieces) {
    flush_pieces();
    return n < cap;
  }
  // Counted past its room already: nothing of it is where it would grow
  // from.
  if (len > cap) return false;
  return grow(buf + len, n + 1) != nullptr;
}

bool LineBuffer::flush_pieces() {
  if (len != 0 && !write_all(pieces_fd, buf, len)) pieces_failed = true;
  len = 0;
  return !pieces_failed;
}

void LineBuffer::put_piece(const char *text, std::size_t n) {
  flush_pieces();
  if (n <= cap) {
    std::memcpy(buf, text, n);
    len = n;
  } else if (!write_all(pieces_fd, text, n)) {
    pieces_failed = true;
  }
}

LineBuffer LineBuffer::for_long_line(const LineSink &sink, std::size_t len) {
  // Room for a terminator after the line.
  const std::size_t needed = len + 1;
  char *heap = static_cast<char *>(std::malloc(needed));
  if (heap != nullptr) return {heap, needed, 0, Storage::kHeap};
  // Several writes, the C library's among them, which cannot be bounded.
  if (sink.unbounded_ok != nullptr && !sink.unbounded_ok()) return {nullptr, 0, 0};
  return {static_buffer_, kLineBufferBytes, 0, Storage::kPieces, sink.fd};
}

LineWritten LineBuffer::hand_over(const LineSink &sink) {
  if (storage == Storage::kPieces) return flush_pieces() ? LineWritten::kWhole : LineWritten::kCut;
  const std::size_t built = whole() ? len : cap - 1;
  return line_written(sink.write(sink.fd, buf, built), built);
}

}  // namespace dynlog
