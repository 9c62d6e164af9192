// SPDX-License-Identifier: MIT
// The process id written in every file line, read once per process.
#ifndef DYNLOG_PROCESS_ID_H
#define DYNLOG_PROCESS_ID_H

#include <sys/types.h>

namespace dynlog {

// This process's id, read from the system on first use and after a fork.
// Callers hold the output lock.
pid_t current_pid();

// Forgets the id; called in the child after a fork.
void forget_pid();

}  // namespace dynlog

#endif
