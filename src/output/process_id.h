// SPDX-License-Identifier: MIT
// The process id written in every file line, read once per process.
#ifndef DYNLOG_PROCESS_ID_H
#define DYNLOG_PROCESS_ID_H

#include <sys/types.h>

namespace dynlog {

// This process's id, read from the system when the library is loaded and
// again in the child after a fork; never on the way of a message, so that a
// vfork child, which logs with its parent's memory, leaves the parent's copy
// as it was (its own lines carry its parent's id). Callers hold the output
// lock.
pid_t current_pid();

// The id read at load or after the last fork; 0 before the library's
// constructors ran.
pid_t recorded_pid();

// Reads the id again; called in the child after a fork.
void renew_pid();

}  // namespace dynlog

#endif
