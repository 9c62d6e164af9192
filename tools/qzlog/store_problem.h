// SPDX-License-Identifier: MIT
// Why the store could not be opened, said as qzcfg says it: the path, the
// cause and what to do.
#ifndef QZLOG_STORE_PROBLEM_H
#define QZLOG_STORE_PROBLEM_H

#include <string>

// Which store the store library opens, for the help: the stand-in's file,
// or whatever the device's qzlib opens.
#ifdef QZLOG_DEFAULT_STORE
#define QZLOG_STORE_RULE \
  "the stand-in's file: $QZ_STORE if not empty, else\n" QZLOG_DEFAULT_STORE ".\n"
#else
#define QZLOG_STORE_RULE "the one the device's qzlib opens.\n"
#endif

namespace qzlog {

// After dynlog_lib_init failed: "no store at /var/lib/qz/config.db (file
// does not exist; qzcfg init creates it)" and the like.
std::string store_problem();

}  // namespace qzlog

#endif
