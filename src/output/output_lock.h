// SPDX-License-Identifier: MIT
// The output lock: serialises output (both destinations and rotation) and
// every write of the settings. Taken after the configuration lock when both
// are held (config/configuration_lock.h). A futex lock of the library's own
// (sys/futex_lock.h), free from the start.
//
// A fork holds it across the fork, so that the child never inherits it taken
// in the middle of a line or with the settings half published; the library's
// fork handlers (config/configuration_lock.cpp) call the output half's part
// of a fork below, once each per fork.
#ifndef DYNLOG_OUTPUT_LOCK_H
#define DYNLOG_OUTPUT_LOCK_H

#include "sys/futex_lock.h"

namespace dynlog {

extern FutexLock log_mutex;

// Before the fork, in the forking thread: takes log_mutex, waiting a bounded
// time only (output_lock.cpp).
void output_before_fork();

// After the fork, in the parent: releases what output_before_fork took.
void output_after_fork_in_parent();

// After the fork, in the child: the process's and the thread's ids are read
// again and log_mutex is made anew, free, whoever held it in the parent.
void output_after_fork_in_child();

}  // namespace dynlog

#endif
