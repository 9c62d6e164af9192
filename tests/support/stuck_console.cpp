// SPDX-License-Identifier: MIT
#include "stuck_console.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace dyntest {

void sleep_ms(int ms) {
  const struct timespec t = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

std::string drain(int fd) {
  std::string got;
  char buf[65536];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  return got;
}

int full_pipe_at(int fd, bool blocking, std::size_t room) {
  int p[2];
  if (pipe2(p, O_NONBLOCK) != 0) return -1;
  const std::string filler(65536, 'f');
  while (write(p[1], filler.data(), filler.size()) > 0) {
  }
  while (write(p[1], "f", 1) > 0) {
  }
  std::string out(room, '\0');
  if (room != 0 && read(p[0], &out[0], room) != static_cast<ssize_t>(room)) return -1;
  if (blocking) fcntl(p[1], F_SETFL, 0);
  dup2(p[1], fd);
  close(p[1]);
  return p[0];
}

int full_console_pipe(bool blocking, std::size_t room) {
  return full_pipe_at(STDERR_FILENO, blocking, room);
}

int full_socket_at(int fd, bool blocking, bool room_for_a_write) {
  int s[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, s) != 0) return -1;
  // The kernel doubles what it is asked for.
  const int size = 4096;
  if (setsockopt(s[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0) return -1;
  // A byte a write: each takes no more of the buffer than a line's piece
  // does, so that the byte read back frees room for one write, not two.
  while (send(s[1], "f", 1, 0) == 1) {
  }
  char c;
  if (room_for_a_write && read(s[0], &c, 1) != 1) return -1;
  if (blocking) fcntl(s[1], F_SETFL, 0);
  dup2(s[1], fd);
  close(s[1]);
  return s[0];
}

int full_console_terminal(std::size_t room) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  const char *name = ptsname(master);
  const int slave = name != nullptr ? open(name, O_RDWR | O_NOCTTY) : -1;
  struct termios modes;
  if (slave < 0 || tcgetattr(slave, &modes) != 0) return -1;
  cfmakeraw(&modes);
  if (tcsetattr(slave, TCSANOW, &modes) != 0) return -1;
  // Filled through a description of its own that does not wait, until it
  // takes not a byte more a while after it was last found full (the kernel
  // moves what was written on to the master's side meanwhile).
  const int filler = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK);
  if (filler < 0) return -1;
  for (bool took = true; took; sleep_ms(50)) {
    took = false;
    while (write(filler, "f", 1) > 0) took = true;
  }
  char buf[4096];
  for (std::size_t read_back = 0; read_back < room;) {
    const std::size_t want = room - read_back < sizeof buf ? room - read_back : sizeof buf;
    const ssize_t n = read(master, buf, want);
    if (n > 0) {
      read_back += static_cast<std::size_t>(n);
    } else {
      sleep_ms(1);
    }
  }
  // The kernel frees the room as it moves what is left on to the master's
  // side, when the terminal is next written to: a filler byte, tried until
  // it goes in. (A poll says nothing of a room this small, and is not woken
  // for it: the master's side wakes the slave's writers only once it is
  // nearly empty.)
  while (room != 0 && write(filler, "f", 1) != 1) sleep_ms(1);
  close(filler);
  dup2(slave, STDERR_FILENO);
  close(slave);
  return master;
}

std::string drain_terminal(int master) {
  std::string got;
  char buf[4096];
  for (int quiet = 0; quiet < 20;) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
      quiet = 0;
    } else {
      sleep_ms(10);
      ++quiet;
    }
  }
  return got;
}

std::string without_filler(const std::string &text) {
  const std::size_t at = text.find_first_not_of('f');
  return at == std::string::npos ? std::string() : text.substr(at);
}

bool thread_asleep(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::stringstream text;
  text << stat.rdbuf();
  // The state follows the name, which is in parentheses and may hold any.
  const std::string s = text.str();
  const std::size_t end = s.rfind(')');
  return end != std::string::npos && end + 2 < s.size() && s[end + 2] == 'S';
}

::testing::AssertionResult every_line_accounted(const std::string &text,
                                                const std::vector<std::string> &lines,
                                                const std::string &next) {
  std::size_t at = 0;
  std::size_t arrived = 0;
  while (arrived < lines.size() && text.compare(at, lines[arrived].size(), lines[arrived]) == 0) {
    at += lines[arrived].size();
    ++arrived;
  }
  std::string tail;
  if (arrived < lines.size()) {
    tail = "(DYNLOG) - " + std::to_string(lines.size() - arrived) + " lines dropped\n";
  }
  tail += next;
  const std::string rest = text.substr(at);
  if (rest == tail) return ::testing::AssertionSuccess();
  // The first line that did not arrive may have gone out in part.
  if (arrived < lines.size() && rest.size() > tail.size() + 1 &&
      rest.compare(rest.size() - tail.size(), tail.size(), tail) == 0) {
    const std::size_t cut = rest.size() - tail.size() - 1;
    if (rest[cut] == '\n' && cut < lines[arrived].size() &&
        rest.compare(0, cut, lines[arrived], 0, cut) == 0) {
      return ::testing::AssertionSuccess();
    }
  }
  return ::testing::AssertionFailure()
         << arrived << " of " << lines.size() << " lines arrived whole; then \""
         << rest.substr(0, 300) << "\", expected \"" << tail.substr(0, 300) << "\"";
}

}  // namespace dyntest
