// SPDX-License-Identifier: MIT
// Access to the four logging settings that the client program defines.
#ifndef DYNLOG_CLIENT_SETTINGS_H
#define DYNLOG_CLIENT_SETTINGS_H

#include <cstddef>

#include "dyn_log.h"

namespace dynlog {

// The threshold is read without a lock on every message and may be written
// by another thread meanwhile: both sides use relaxed atomic accesses.
inline int load_threshold() { return __atomic_load_n(&__log_level, __ATOMIC_RELAXED); }
inline void store_threshold(int level) { __atomic_store_n(&__log_level, level, __ATOMIC_RELAXED); }

// Room for the log file name as the output path reads it: the client's 32
// bytes and a terminator, in case the client left its own out.
constexpr std::size_t kFileNameCopyBytes = DYNLOG_FILE_NAME_SIZE + 1;

}  // namespace dynlog

#endif
