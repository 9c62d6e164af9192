// SPDX-License-Identifier: MIT
// What a descriptor is, as far as a writer to it cares.
#ifndef DYNLOG_DESCRIPTOR_KIND_H
#define DYNLOG_DESCRIPTOR_KIND_H

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

#include "sys/file_status.h"
#include "sys/system_calls.h"

namespace dynlog {

enum class DescriptorKind : unsigned char {
  // A regular file, /dev/null, any device but a terminal: takes a write
  // whatever its reader does. Also a descriptor that cannot be looked at.
  kPlain,
  // A pipe or FIFO, and a socket: its writes wait, for as long as its reader
  // does not read, once it is full; a write to one whose reader has gone
  // raises SIGPIPE.
  kPipe,
  kSocket,
  // A terminal: its writes wait while it is stopped by flow control or its
  // master (an ssh session's, say) does not read. A pseudo-terminal's master
  // side is told apart: its name opens a new pseudo-terminal.
  kTerminal,
  kTerminalMaster,
};

inline DescriptorKind descriptor_kind(int fd) {
  FileStatus st;
  if (!file_status(fd, &st)) return DescriptorKind::kPlain;
  if (S_ISFIFO(st.mode)) return DescriptorKind::kPipe;
  if (S_ISSOCK(st.mode)) return DescriptorKind::kSocket;
  if (!S_ISCHR(st.mode)) return DescriptorKind::kPlain;
  // As isatty(3) asks it; the kernel's termios is no larger than the C
  // library's.
  struct termios modes;
  if (plain_ioctl(fd, TCGETS, &modes) != 0) return DescriptorKind::kPlain;
  unsigned number = 0;
  return plain_ioctl(fd, TIOCGPTN, &number) == 0 ? DescriptorKind::kTerminalMaster
                                                 : DescriptorKind::kTerminal;
}

}  // namespace dynlog

#endif
