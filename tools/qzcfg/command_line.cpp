// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <cstdlib>

namespace qzcfg {
namespace {

std::string default_store() {
  const char *from_env = std::getenv("QZ_STORE");
  if (from_env != nullptr && *from_env != '\0') return from_env;
  return QZCFG_DEFAULT_STORE;
}

// The options that take a value: where each value goes.
struct ValueOption {
  const char *name;
  std::string Invocation::*value;
  const char *what;
};
const ValueOption kValueOptions[] = {
    {"--store", &Invocation::store, "PATH"},
    {"--exec", &Invocation::exec, "NAME"},
    {"--group", &Invocation::group, "GROUP"},
};

// The switches.
struct Switch {
  const char *name;
  const char *short_name;
  bool Invocation::*flag;
};
const Switch kSwitches[] = {
    {"--help", "-h", &Invocation::help},      {"--version", nullptr, &Invocation::version},
    {"--force", nullptr, &Invocation::force}, {"--verbose", "-v", &Invocation::verbose},
    {"--json", nullptr, &Invocation::json},
};

// Takes the option at argv[*i] (and its value); "" or a usage error.
std::string take_option(int argc, char **argv, int *i, Invocation *out) {
  const std::string arg = argv[*i];
  for (const Switch &s : kSwitches) {
    if (arg == s.name || (s.short_name != nullptr && arg == s.short_name)) {
      out->*s.flag = true;
      return "";
    }
  }
  for (const ValueOption &o : kValueOptions) {
    const std::string name = o.name;
    std::string value;
    if (arg == name) {
      if (*i + 1 >= argc) return "option " + name + " needs a " + o.what;
      value = argv[++*i];
    } else if (arg.rfind(name + "=", 0) == 0) {
      value = arg.substr(name.size() + 1);
    } else {
      continue;
    }
    if (value.empty()) return "option " + name + " needs a non-empty " + o.what;
    out->*o.value = value;
    return "";
  }
  return "unknown option '" + arg + "' (a value that begins with '-' goes after --)";
}

}  // namespace

std::string parse_command_line(int argc, char **argv, Invocation *out) {
  std::vector<std::string> words;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!options_ended && arg == "--") {
      options_ended = true;
    } else if (!options_ended && arg.size() > 1 && arg[0] == '-' &&
               !(arg[1] >= '0' && arg[1] <= '9')) {  // "-1" is a word (a bad index), not an option
      std::string error = take_option(argc, argv, &i, out);
      if (!error.empty()) return error;
    } else {
      words.push_back(arg);
    }
  }
  if (out->help || out->version) return "";
  if (out->store.empty()) out->store = default_store();
  if (words.empty()) return "missing command";
  out->command = words[0];
  out->args.assign(words.begin() + 1, words.end());
  return "";
}

}  // namespace qzcfg
