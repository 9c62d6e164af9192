// SPDX-License-Identifier: MIT
// Whether a line that qzlog logged reached every destination it was sent to.
//
// The library reports nothing to its caller, and exports only its four
// entry points. It hands each of its system calls to a program that defines
// its hook (sys/system_call_hook.h, whose comment names what this watch
// relies on), so qzlog defines it: it makes each call with the C library's
// syscall() and looks at the results while a line is being logged: the
// writes (write, send) to standard error (or to the description of its own
// the library opens for a terminal) and to the log file's descriptor, and
// the library's open-failure text on standard output. The library waits for
// room on a full console with the C library's poll(), which qzlog defines
// too (the executable's definition comes first in the dynamic linker's
// search): a poll that found no room, with no whole write after it, is a
// line the library gave up (all of it, or the rest of a line cut short).
#ifndef QZLOG_DESTINATION_WATCH_H
#define QZLOG_DESTINATION_WATCH_H

namespace qzlog {

// What became of the line between watch_begin and watch_end.
struct LineOutcome {
  bool console_failed = false;   // a write to standard error did not take the line
  bool console_written = false;  // a write to standard error was made at all (the
                                 // library gives up a line on a full pipe without one)
  bool file_failed = false;      // the log file could not be opened, or refused the line
};

// Starts watching; console says whether the console destination is on (the
// library also writes its rotation texts to standard error).
void watch_begin(bool console);
LineOutcome watch_end();

}  // namespace qzlog

#endif
