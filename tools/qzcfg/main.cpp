// SPDX-License-Identifier: MIT
// qzcfg: command-line tool for the qz configuration store.
#include <iostream>

#include "command_line.h"
#include "commands.h"
#include "usage.h"

int main(int argc, char **argv) {
  qzcfg::Invocation what;
  const std::string error = qzcfg::parse_command_line(argc, argv, &what);
  if (!error.empty()) {
    std::cerr << "qzcfg: " << error << " (see qzcfg --help)\n";
    return qzcfg::kExitUsage;
  }
  if (what.help) {
    std::cout << qzcfg::usage_text();
    return qzcfg::kExitOk;
  }
  if (what.version) {
    std::cout << "qzcfg " QZCFG_VERSION "\n";
    return qzcfg::kExitOk;
  }
  return qzcfg::run_command(what, std::cout, std::cerr);
}
