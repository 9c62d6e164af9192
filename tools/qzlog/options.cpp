// SPDX-License-Identifier: MIT
#include "options.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "dyn_log.h"
#include "log_schema.h"
#include "store_problem.h"

namespace qzlog {
namespace {

constexpr char kDefaultExec[] = "qzlog";

// The level names a message may be given, in any case: the level field's
// keywords, as qzcfg takes them (LOG_DEBUG ... LOG_ERROR), each without its
// "LOG_", the short forms below, or the level's number. LOG_SILENT is a
// threshold, not a message's level.
struct ShortName {
  const char *name;
  int level;
};
constexpr ShortName kShortNames[] = {
    {"warn", DYNLOG_LEVEL_WARNING},
    {"err", DYNLOG_LEVEL_ERROR},
};
constexpr char kLogPrefix[] = "log_";

std::string lower(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string parse_level(const std::string &text, int *level) {
  std::string name = lower(text);
  if (name.rfind(kLogPrefix, 0) == 0) name.erase(0, sizeof kLogPrefix - 1);
  for (const logschema::LevelKeyword &k : logschema::kLevelKeywords) {
    if (k.level > DYNLOG_LEVEL_ERROR) continue;
    if (name == lower(k.keyword + sizeof kLogPrefix - 1)) {
      *level = k.level;
      return "";
    }
  }
  for (const ShortName &s : kShortNames) {
    if (name == s.name) {
      *level = s.level;
      return "";
    }
  }
  if (name.size() == 1 && name[0] >= '0' + DYNLOG_LEVEL_DEBUG &&
      name[0] <= '0' + DYNLOG_LEVEL_ERROR) {
    *level = name[0] - '0';
    return "";
  }
  if (name == lower(logschema::keyword_of_level(DYNLOG_LEVEL_SILENT) + sizeof kLogPrefix - 1)) {
    return "bad level '" + text + "': LOG_SILENT is a threshold, not the level of a message";
  }
  return "bad level '" + text +
         "': use LOG_DEBUG, LOG_INFO, LOG_WARNING or LOG_ERROR (in any case, with or without "
         "LOG_), warn, err or 1 to 4";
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

// SOURCE:LINE (the line number after the last colon) or SOURCE alone: a
// source name with a colon in it is given with its line number.
std::string parse_source(const std::string &text, Options *out) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    out->source = text;
    out->line = 0;
  } else if (parse_line_number(text.substr(colon + 1), &out->line)) {
    out->source = text.substr(0, colon);
  } else {
    return "bad line number in '" + text + "': after the last colon a whole number from " +
           std::to_string(INT_MIN) + " to " + std::to_string(INT_MAX);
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
      "Usage: qzlog [-m MODULE] [-e EXEC] [-l LEVEL] [-s SOURCE[:LINE]] [MESSAGE ...]\n"
      "       qzlog --help\n"
      "       qzlog --version\n"
      "\n"
      "Logs MESSAGE (its words joined by blanks), or else standard input, through\n"
      "libqzdynlog, each line a record of its own, as a process of executable EXEC\n"
      "whose module is MODULE logs it: to the console (standard error), the log\n"
      "file, both or neither, in the same line format, with the same rotation.\n"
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
      "  -l, --level LEVEL    LOG_DEBUG, LOG_INFO (default), LOG_WARNING or LOG_ERROR,\n"
      "                       in any case, with or without LOG_; warn, err and 1 to\n"
      "                       4 too\n"
      "  -s, --source SOURCE[:LINE]\n"
      "                       the source name and line of the lines (default: EXEC\n"
      "                       and 0); a SOURCE with a colon in it needs its :LINE\n"
      "  -h, --help           print this help\n"
      "  -V, --version        print the version of qzlog and of the library it loaded\n"
      "  --                   ends the options: every later word is the message\n"
      "\n"
      "The message is text, never a format: '%' is written as it is. Each line is\n"
      "logged without its newline; a line of standard input up to its first NUL\n"
      "byte. SIGHUP applies MODULE's configuration again before the next line.\n"
      "The store is " QZLOG_STORE_RULE
      "\n"
      "Exit status: 0 every line was written where the configuration says (or\n"
      "filtered out by its level); 1 a destination failed for a line, or the\n"
      "store could not be opened (qzlog says why; the lines then go to standard\n"
      "error); 2 bad command line.\n";
  return text;
}

}  // namespace qzlog
