// SPDX-License-Identifier: MIT
// Standard descriptors nobody reads, of each kind the library writes in a
// way of its own (a pipe, a socket, a pseudo-terminal): full, or with room
// for one line, and what their readers then get.
#ifndef DYNLOG_TEST_STUCK_CONSOLE_H
#define DYNLOG_TEST_STUCK_CONSOLE_H

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace dyntest {

void sleep_ms(int ms);

// Reads a non-blocking fd until it is empty.
std::string drain(int fd);

// A pipe with fd as its write end, full, nobody reading (its 16 pages taken
// whole); the read end is returned non-blocking, so that drain() ends when
// it is empty. room bytes are read back out, so that a write of up to room
// goes in: 4096 frees one page, which the next write takes whole or in
// part (of up to a page), after which the pipe polls full again. -1 when it
// cannot be made.
int full_pipe_at(int fd, bool blocking, std::size_t room = 0);
int full_console_pipe(bool blocking, std::size_t room = 0);

// A stream socket with fd as its end, its send buffer small (8 KiB, so that
// a line of 8,000 bytes goes in pieces) and full; the other end is returned,
// non-blocking and never read until the caller drains it. With
// room_for_a_write, one byte of the filling is read back out: the socket
// then takes one more write (one piece of up to half its buffer), and
// nothing after it.
int full_socket_at(int fd, bool blocking, bool room_for_a_write);

// A pseudo-terminal with standard error as its slave side, output taken as
// written (no newline made "\r\n"), full: its master is returned,
// non-blocking, and read of room bytes only until the caller drains it:
// returned once the terminal takes bytes again (about room), where a poll
// for more room, once that is taken, waits for good.
int full_console_terminal(std::size_t room = 0);

// Reads a terminal's master until it has stayed empty for a while.
std::string drain_terminal(int master);

// text without the filling that came before it.
std::string without_filler(const std::string &text);

// Whether the thread tid of this process is asleep (state S in its stat).
bool thread_asleep(pid_t tid);

// Whether what a console's reader got, after the filling, accounts for
// every one of lines: those that arrived, whole and in order, then at most
// one that went out in part and was ended with a newline, then the count of
// the rest as dropped (none when all arrived), then next.
::testing::AssertionResult every_line_accounted(const std::string &text,
                                                const std::vector<std::string> &lines,
                                                const std::string &next);

}  // namespace dyntest

#endif
