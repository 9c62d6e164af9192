// SPDX-License-Identifier: MIT
#include "options.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "dyn_log.h"
#include "log_schema.h"

namespace qzlog {
namespace {

constexpr char kDefaultExec[] = "qzlog";

// The level names a message may be given: each level's keyword, with or
// without its "LOG_" (any case), a short form, or the level's number.
struct LevelName {
  const char *name;
  int level;
};
constexpr LevelName kLevelNames[] = {
    {"debug", DYNLOG_LEVEL_DEBUG},     {"info", DYNLOG_LEVEL_INFO},
    {"warning", DYNLOG_LEVEL_WARNING}, {"warn", DYNLOG_LEVEL_WARNING},
    {"error", DYNLOG_LEVEL_ERROR},     {"err", DYNLOG_LEVEL_ERROR},
};

std::string lower(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string parse_level(const std::string &text, int *level) {
  std::string name = lower(text);
  if (name.rfind("log_", 0) == 0) name.erase(0, 4);
  for (const LevelName &l : kLevelNames) {
    if (name == l.name) {
      *level = l.level;
      return "";
    }
  }
  if (name.size() == 1 && name[0] >= '0' + DYNLOG_LEVEL_DEBUG &&
      name[0] <= '0' + DYNLOG_LEVEL_ERROR) {
    *level = name[0] - '0';
    return "";
  }
  return "bad level '" + text +
         "': use debug, info, warning or error (or LOG_DEBUG ..., or 1 to 4)";
}

// "" when text is a whole number that fits an int.
bool parse_line_number(const std::string &text, int *line) {
  if (text.empty() || text.find_first_not_of("-0123456789") != std::string::npos) return false;
  errno = 0;
  char *end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < INT_MIN || value > INT_MAX) return false;
  *line = static_cast<int>(value);
  return true;
}

// SOURCE:LINE (the line number after the last colon) or SOURCE alone.
std::string parse_source(const std::string &text, Options *out) {
  const std::size_t colon = text.rfind(':');
  if (colon != std::string::npos && parse_line_number(text.substr(colon + 1), &out->line)) {
    out->source = text.substr(0, colon);
  } else if (colon != std::string::npos && text.find_first_of("0123456789", colon) == colon + 1) {
    return "bad line number in '" + text + "': a whole number from " + std::to_string(INT_MIN) +
           " to " + std::to_string(INT_MAX);
  } else {
    out->source = text;
    out->line = 0;
  }
  if (out->source.empty()) return "bad source '" + text + "': the source name is empty";
  return "";
}

// An option that takes a value: its short and long names.
struct ValueOption {
  char short_name;
  const char *long_name;
};
constexpr ValueOption kValueOptions[] = {
    {'m', "module"}, {'e', "exec"}, {'l', "level"}, {'s', "source"}};

// Takes an option's value into *out; "" or a usage error.
std::string take_value(char option, const std::string &value, Options *out) {
  switch (option) {
    case 'm':
      if (value.empty() || logschema::module_entry(value.c_str()) == nullptr) {
        std::string modules;
        for (const char *entry : logschema::kModules) modules += std::string(" ") + entry;
        return "unknown module '" + value + "': use one of" + modules + " or the start of one";
      }
      out->module = value;
      return "";
    case 'e':
      if (value.empty()) return "option -e needs a NAME";
      out->exec = value;
      return "";
    case 'l':
      return parse_level(value, &out->level);
    default:
      return parse_source(value, out);
  }
}

}  // namespace

std::string parse_options(int argc, char **argv, Options *out) {
  out->exec.clear();
  out->level = DYNLOG_LEVEL_INFO;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      out->message.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      out->help = true;
      return "";
    }
    if (arg == "--version" || arg == "-V") {
      out->version = true;
      return "";
    }
    const ValueOption *option = nullptr;
    std::string value;
    bool have_value = false;
    for (const ValueOption &o : kValueOptions) {
      const std::string long_form = std::string("--") + o.long_name;
      if (arg == long_form || arg == std::string("-") + o.short_name) {
        option = &o;
      } else if (arg.rfind(long_form + "=", 0) == 0) {
        option = &o;
        value = arg.substr(long_form.size() + 1);
        have_value = true;
      } else if (arg.size() > 2 && arg[1] == o.short_name) {
        option = &o;
        value = arg.substr(2);
        have_value = true;
      }
      if (option != nullptr) break;
    }
    if (option == nullptr) return "unknown option '" + arg + "'";
    if (!have_value) {
      if (i + 1 >= argc) return "option " + arg + " needs a value";
      value = argv[++i];
    }
    std::string error = take_value(option->short_name, value, out);
    if (!error.empty()) return error;
  }
  if (out->exec.empty()) out->exec = kDefaultExec;
  if (out->source.empty()) out->source = out->exec;
  return "";
}

// "Mov, Kel, ..., Hextoll, Ji", from the schema.
std::string module_list() {
  std::string list;
  for (const char *entry : logschema::kModules)
    list += (list.empty() ? "" : ", ") + std::string(entry);
  return list;
}

const std::string &usage_text() {
  static const std::string text =
      "Usage: qzlog [-m MODULE] [-e EXEC] [-l LEVEL] [-s SOURCE[:LINE]] [MESSAGE...]\n"
      "       qzlog --help\n"
      "       qzlog --version\n"
      "\n"
      "Logs MESSAGE (its words joined by blanks), or else each line of standard\n"
      "input, through libqzdynlog, as a process of executable EXEC whose module is\n"
      "MODULE logs it: to the console (standard error), the log file, both or\n"
      "neither, in the same line format, with the same rotation.\n"
      "\n"
      "  -m, --module MODULE  apply MODULE's configuration from the store first, as\n"
      "                       set_log_level(true, MODULE, EXEC) does (MODULE: one\n"
      "                       of " +
      module_list() +
      "\n"
      "                       or the start of one);\n"
      "                       without it, lines of level info and above go to\n"
      "                       standard error only\n"
      "  -e, --exec EXEC      the executable name: the default log file is\n"
      "                       /tmp/EXEC.log (default: qzlog)\n"
      "  -l, --level LEVEL    debug, info (default), warning or error; LOG_DEBUG ...\n"
      "                       and 1 to 4 too, in any case\n"
      "  -s, --source SOURCE[:LINE]\n"
      "                       the source name and line of the lines (default: EXEC\n"
      "                       and 0)\n"
      "  --                   ends the options: every later word is the message\n"
      "\n"
      "The message is text, never a format: '%' is written as it is. A line of\n"
      "standard input is logged up to its first NUL byte, without its newline.\n"
      "SIGHUP applies MODULE's configuration again before the next line.\n"
      "The store is the one the store library opens (the stand-in's: $QZ_STORE if\n"
      "not empty, else " QZLOG_DEFAULT_STORE
      ").\n"
      "\n"
      "Exit status: 0 every line was written where the configuration says (or\n"
      "filtered out by its level); 1 a destination failed for a line, or the\n"
      "store could not be opened (the lines then go to standard error); 2 bad\n"
      "command line.\n";
  return text;
}

}  // namespace qzlog
