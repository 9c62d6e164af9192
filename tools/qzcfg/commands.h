// SPDX-License-Identifier: MIT
// Carrying out one qzcfg command against the store.
#ifndef QZCFG_COMMANDS_H
#define QZCFG_COMMANDS_H

#include <iosfwd>

#include "command_line.h"
#include "outcome.h"

namespace qzcfg {

// Runs the command; values go to out, messages to err. Gives the exit status.
int run_command(const Invocation &what, std::ostream &out, std::ostream &err);

}  // namespace qzcfg

#endif
