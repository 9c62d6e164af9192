// SPDX-License-Identifier: MIT
// What the user asked for on the command line.
#ifndef QZCFG_COMMAND_LINE_H
#define QZCFG_COMMAND_LINE_H

#include <string>
#include <vector>

namespace qzcfg {

struct Invocation {
  bool help = false;
  bool version = false;
  std::string store;     // from --store, else $QZ_STORE, else the built-in default
  bool force = false;    // --force: set, unset and log skip the logging schema's rules
                         // and log takes a device or a name in a system folder
  bool verbose = false;  // -v: check prints every module's report
  bool json = false;     // --json: list, get, log and check print JSON
  std::string exec;      // --exec NAME of log and check; empty when not given
  std::string group;     // --group GROUP of create and init; empty when not given
  std::string command;
  std::vector<std::string> args;
};

// Fills *out from argv; "" or a usage error text. Options may stand before
// and after the command and its arguments; "--" ends them.
std::string parse_command_line(int argc, char **argv, Invocation *out);

}  // namespace qzcfg

#endif
