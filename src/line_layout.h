// The console and file line layouts, and the writing of one formatted line.
#ifndef DYNLOG_LINE_LAYOUT_H
#define DYNLOG_LINE_LAYOUT_H

#include <sys/types.h>

#include <cstdarg>
#include <cstddef>

#include "line_sink.h"

namespace dynlog {

// Lines up to this many bytes are built on the stack; longer ones on the heap,
// so that every line still reaches the operating system in one write.
constexpr std::size_t kStackLineBytes = 8192;

// Where a message comes from: the caller's file and line and the label.
struct LineOrigin {
  const char *fname;  // never null
  int lineno;
  const char *label;  // seven characters
};

// "<fname>: <lineno>: <label>: "
void put_console_prefix(LineSink &sink, const LineOrigin &origin);

// "<stamp> (<pid>):<fname>:<lineno>\t<label>: "; the stamp is left out when
// stamp_len is 0.
struct FilePrefix {
  LineOrigin origin;
  const char *stamp;
  std::size_t stamp_len;
  pid_t pid;
};
void put_file_prefix(LineSink &sink, const FilePrefix &prefix);

using PrefixWriter = void (*)(LineSink &sink, const void *context);

// Builds prefix + the message formatted from fmt and ap, and writes it to fd
// in one write. ap is left untouched (the caller ends it). A null fmt gives an
// empty message. Returns true when the whole line was written.
bool write_line(int fd, PrefixWriter prefix, const void *context, const char *fmt, va_list ap)
    __attribute__((format(printf, 4, 0)));

}  // namespace dynlog

#endif
