// SPDX-License-Identifier: MIT
#include "usage.h"

#include <cstdio>
#include <vector>

#include "log_schema.h"
#include "log_store_fields.h"
#include "module_fields.h"
#include "store_admin.h"
#include "system_places.h"
#include "value_checks.h"

namespace qzcfg {

namespace {

constexpr std::size_t kWidth = 79;          // every line fits 80 columns
constexpr std::size_t kDescriptionAt = 20;  // where a command's or option's text starts

// text's words filled into lines of at most kWidth columns, each line after
// the first starting with indent blanks (the first at column first_at).
std::string wrapped(const std::string &text, std::size_t indent, std::size_t first_at = 0) {
  std::string out;
  std::size_t column = first_at;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    start = end + 1;
    if (word.empty()) continue;
    if (column > first_at || (column > indent && !out.empty())) {
      if (column + 1 + word.size() > kWidth) {
        out += "\n" + std::string(indent, ' ');
        column = indent;
      } else {
        out += ' ';
        ++column;
      }
    }
    out += word;
    column += word.size();
  }
  return out + "\n";
}

// "  NAME      description", the description from column kDescriptionAt, or
// on the next line when NAME reaches it.
std::string item(const std::string &name, const std::string &description) {
  std::string line = "  " + name;
  if (line.size() + 2 > kDescriptionAt) {
    line += "\n" + std::string(kDescriptionAt, ' ');
  } else {
    line += std::string(kDescriptionAt - line.size(), ' ');
  }
  return line + wrapped(description, kDescriptionAt, kDescriptionAt);
}

// "ConfigurationApply bool, LogLevel enum, ... and LogFileName ascii".
std::string field_list() {
  std::vector<std::string> fields;
  for (const logschema::Field *f : kModuleFields) {
    fields.push_back(std::string(f->suffix) + " " +
                     qzadmin::type_name(logschema::field_type(f->type)));
  }
  return joined(fields, ", ", " and ");
}

// "0640"
std::string store_mode() {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", qzadmin::kStoreMode);
  return text;
}

std::string build_usage() {
  const std::string modules = joined(module_names(), " ", " ");
  const std::string mode = store_mode();
  const std::string table = logschema::kTable;
  const std::string row = table + " row " + std::to_string(logschema::kRow);
  return "Usage: qzcfg [OPTION ...] COMMAND [ARGUMENT ...]\n"
         "       qzcfg --help\n"
         "       qzcfg --version\n"
         "\n" +
         wrapped(
             "Creates, reads and changes a qz configuration store. Options may stand "
             "before and after the command; -- ends them (before a value that begins "
             "with '-').",
             0) +
         "\nOptions:\n" +
         item("--store PATH", "the store; else $QZ_STORE if not empty, else " QZCFG_DEFAULT_STORE) +
         item("--force",
              "set, unset and log MODULE SETTING VALUE skip the logging schema's rules "
              "and the checks of a name") +
         item("--group GROUP",
              "create and init: the store's group, whose members may read it (a name or a "
              "number; default: your own group)") +
         item("--exec NAME", "log and check: the executable name (default <exec>)") +
         item("-v, --verbose", "check: every module's report, not only the problems") +
         item("--json", "list, get, log and check: print JSON") +
         item("-h, --help", "print this help") + item("--version", "print the version") +
         "\nCommands:\n" +
         item("create", "create an empty store, mode " + mode + " (fails if the file exists)") +
         item("init", "create the store (mode " + mode +
                          ") if it is missing, else give it that mode if it is a file of "
                          "yours that no one else may write (refused otherwise), then set the "
                          "logging fields of " +
                          row + " to their defaults for the modules " + modules) +
         item("get TABLE INDEX FIELD", "print the value of one field, as stored") +
         item("set TABLE INDEX FIELD TYPE VALUE", "add or replace a field") +
         item("unset TABLE INDEX FIELD", "remove a field") +
         item("list [TABLE]",
              "print every field (of TABLE), one a line, ordered by table, index and field: "
              "TABLE[INDEX].FIELD TYPE VALUE, enum and ascii values in double quotes") +
         item("log MODULE [--exec NAME]",
              "print MODULE's fields as stored, then what set_log_level(true, MODULE, NAME) "
              "would apply from them and each read that fails") +
         item("log MODULE SETTING VALUE ...",
              "set MODULE's fields in one write; SETTING VALUE is level KEYWORD, console "
              "on|off, file on|off, apply on|off or name PATH (an absolute path in a folder "
              "that exists, no device and in none of " +
                  joined(system_folders(), " ", " ") + "; name default: the empty name)") +
         item("check [--exec NAME] [-v]",
              "a verdict line, then each place on the store's path that users other than "
              "root may write, each read that fails, each module with no field in the store, "
              "each file name that is a device or in a system folder and each " +
                  table +
                  " field of no module; with -v, log MODULE for every MODULE with a field in "
                  "the store") +
         "\n" +
         wrapped("MODULE is one of " + modules +
                     " or the start of one (the first that begins with it). Its fields in " + row +
                     " are MODULE followed by " + field_list() + " (at most " +
                     std::to_string(kMaxFileNameLength) + " characters). On " + table +
                     ", set refuses a field of no module, a type other than the field's and a "
                     "longer name, and unset refuses a module's field, unless --force is given.",
                 0) +
         "\n" +
         wrapped(
             "TYPE is bool, enum or ascii. A bool VALUE is true, false, 1, 0, on or off, "
             "in any case, and prints as true or false. An enum VALUE of a field whose "
             "name ends in " +
                 std::string(logschema::kLevelField.suffix) + " is one of " +
                 joined(level_keywords(), " ", " ") +
                 ", in any case (with --force, any enum value); other enum values and "
                 "ascii values are printable ASCII (0x20..0x7E), enum values not empty. "
                 "INDEX is a whole number from 0. Stored bytes outside printable ASCII "
                 "print as \\xNN.",
             0) +
         "\n" +
         wrapped(
             "Exit status: 0 done; 1 the store failed (missing, not a store, no such "
             "field, cannot be written, not yours for init), log found a read that fails, "
             "or check found a problem; 2 bad command line or bad value.",
             0);
}

}  // namespace

const std::string &usage_text() {
  static const std::string text = build_usage();
  return text;
}

}  // namespace qzcfg
