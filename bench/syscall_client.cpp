// SPDX-License-Identifier: MIT
// Logs a given number of file lines, for counting the system calls of each
// under strace: dynlog_syscall_client <count> <log file>.
#include <cstdio>
#include <cstdlib>

#include "dyn_log.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <count> <log file>\n", argv[0]);
    return 2;
  }
  const int count = std::atoi(argv[1]);
  __log_level = DYNLOG_LEVEL_DEBUG;
  __log_to_console = 0;
  __log_to_file = 1;
  std::snprintf(__log_file_name, sizeof __log_file_name, "%s", argv[2]);
  for (int i = 0; i < count; ++i) {
    DYNLOG_INFO("syscall count message number %d", i);
  }
  return 0;
}
