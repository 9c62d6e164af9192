// Running a piece of a test in a forked child process.
#ifndef QZTEST_CHILD_PROCESS_H
#define QZTEST_CHILD_PROCESS_H

#include <sys/types.h>

#include <functional>
#include <string>

namespace qztest {

// Forks; the child runs body and leaves with its result as exit status (0 =
// all well), without running the parent's exit handlers. Gives the pid.
pid_t fork_child(const std::function<int()> &body);

// Waits for pid; "" when it exited with 0, else what happened.
std::string wait_child(pid_t pid);

}  // namespace qztest

#endif
