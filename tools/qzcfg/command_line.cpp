// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <cstdlib>
#include <cstring>

namespace qzcfg {
namespace {

std::string default_store() {
  const char *from_env = std::getenv("QZ_STORE");
  if (from_env != nullptr && *from_env != '\0') return from_env;
  return QZCFG_DEFAULT_STORE;
}

}  // namespace

std::string parse_command_line(int argc, char **argv, Invocation *out) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      out->help = true;
      return "";
    }
    if (arg == "--version") {
      out->version = true;
      return "";
    }
    if (arg == "--force") {
      out->force = true;
      continue;
    }
    if (arg == "--store") {
      if (i + 1 >= argc) return "option --store needs a PATH";
      out->store = argv[++i];
    } else if (arg.rfind("--store=", 0) == 0) {
      out->store = arg.substr(std::strlen("--store="));
    } else {
      return "unknown option '" + arg + "'";
    }
    if (out->store.empty()) return "option --store needs a non-empty PATH";
  }
  if (out->store.empty()) out->store = default_store();
  if (i >= argc) return "missing command";
  out->command = argv[i++];
  // Everything after the command is its arguments, even when it starts with
  // '-' (an ascii value may).
  for (; i < argc; ++i) out->args.emplace_back(argv[i]);
  return "";
}

}  // namespace qzcfg
