// SPDX-License-Identifier: MIT
// qzlog's command line.
#ifndef QZLOG_OPTIONS_H
#define QZLOG_OPTIONS_H

#include <string>
#include <vector>

namespace qzlog {

struct Options {
  bool help = false;
  bool version = false;
  std::string module;  // empty: no module's configuration is applied
  std::string exec;    // the executable name an apply is made for
  int level = 0;       // DYNLOG_LEVEL_*
  std::string source;  // the source name of the lines
  int line = 0;
  std::vector<std::string> message;  // empty: each line of standard input
};

// Fills *out from argv; "" or a usage error text.
std::string parse_options(int argc, char **argv, Options *out);

// The help text.
const std::string &usage_text();

}  // namespace qzlog

#endif
