// SPDX-License-Identifier: MIT
// qzcfg log and qzcfg check: the logging schema's view of a store.
#ifndef QZCFG_LOG_COMMANDS_H
#define QZCFG_LOG_COMMANDS_H

#include <iosfwd>

#include "command_line.h"
#include "outcome.h"

namespace qzcfg {

// log MODULE [--exec NAME] [--json] | log MODULE SETTING VALUE...
Outcome do_log(const Invocation &what, std::ostream &out);
// check [--exec NAME] [-v] [--json]: a verdict line, then the problems (or,
// with -v, every report)
Outcome do_check(const Invocation &what, std::ostream &out);

}  // namespace qzcfg

#endif
