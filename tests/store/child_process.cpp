#include "child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace qztest {

pid_t fork_child(const std::function<int()> &body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

std::string wait_child(pid_t pid) {
  if (pid < 0) return "fork failed";
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got != pid) return "waitpid failed";
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return "";
    return "child exited with " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) return "child killed by signal " + std::to_string(WTERMSIG(status));
  return "child stopped";
}

}  // namespace qztest
