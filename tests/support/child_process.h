// SPDX-License-Identifier: MIT
// Test code run in child processes, and other programs run as a user would.
#ifndef DYNLOG_TEST_CHILD_PROCESS_H
#define DYNLOG_TEST_CHILD_PROCESS_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace dyntest {

// Forks; the child runs body and exits with its result. Returns the pid.
pid_t start_child(const std::function<int()> &body);

// Waits for a child; returns its exit status, or 128 + signal number.
int wait_child(pid_t pid);

// start_child + wait_child.
int run_in_child(const std::function<int()> &body);

// The second user the tests plant files as: nobody.
constexpr uid_t kOtherUser = 65534;

// Runs body as kOtherUser (group and user), in a child; true when it
// returned true.
bool as_other_user(const std::function<bool()> &body);

// What run_as_other_user returns when the child could not become kOtherUser.
constexpr int kNotOtherUser = 99;

// Runs body as kOtherUser (group and user), in a child; returns its result,
// or kNotOtherUser.
int run_as_other_user(const std::function<int()> &body);

// How many descriptors this process has open (the entries of /proc/self/fd).
int open_descriptors();

// What in_private_tmp returns when this machine lets no process have a mount
// namespace of its own.
constexpr int kNoPrivateTmp = 77;

// Runs body in a child whose /tmp is a tmpfs of its own, an ordinary folder
// (mode 0755, not sticky), in a mount namespace of its own that shares
// nothing with the machine's; returns body's result, or kNoPrivateTmp.
int in_private_tmp(const std::function<int()> &body);

struct ProgramResult {
  int status;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// Where a program's standard streams come from and go to, when not the
// defaults: standard input empty, output and error collected.
struct ProgramStreams {
  std::string input;     // the bytes standard input reads
  std::string error_to;  // a file standard error is opened on (appending), e.g. /dev/full
  int error_fd = -1;     // when not -1, a descriptor standard error is a copy of (a socket)
};

// Runs program with args and the environment changed by env ("NAME=value"
// sets NAME, a bare "NAME" unsets it), standard input empty, and collects its
// output. When DYNLOG_TEST_EMULATOR
// is set (cross-built tests), the program runs under that emulator.
ProgramResult run_program(const std::string &program, const std::vector<std::string> &args,
                          const std::vector<std::string> &env = {},
                          const ProgramStreams &streams = {});

}  // namespace dyntest

#endif
