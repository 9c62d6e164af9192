// Hands a buffer to the operating system completely.
#ifndef DYNLOG_WRITE_ALL_H
#define DYNLOG_WRITE_ALL_H

#include <cstddef>

namespace dynlog {

// Writes all len bytes of buf to fd in as few writes as the kernel allows
// (one for a regular file, a terminal or a pipe up to its atomic size).
// Interrupted and short writes are resumed; a descriptor that stays full
// for a second, or any other error, ends the attempt. Returns true when
// every byte was written.
bool write_all(int fd, const char *buf, std::size_t len);

// write_all of a zero-terminated text.
bool write_text(int fd, const char *text);

}  // namespace dynlog

#endif
