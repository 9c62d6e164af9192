// SPDX-License-Identifier: MIT
#include "usage.h"

#include <vector>

#include "log_schema.h"
#include "log_settings.h"
#include "module_fields.h"
#include "store_admin.h"
#include "value_checks.h"

namespace qzcfg {

namespace {

// "ConfigurationApply bool, LogLevel enum, ... and\nLogFileName ascii".
std::string field_list() {
  std::vector<std::string> fields;
  for (const logschema::Field *f : kModuleFields) {
    fields.push_back(std::string(f->suffix) + " " +
                     qzadmin::type_name(qzadmin::field_type(f->type)));
  }
  return joined(fields, ", ", " and\n");
}

}  // namespace

const std::string &usage_text() {
  static const std::string modules = joined(module_names(), " ", " ");
  static const std::string table =
      std::string(logschema::kTable) + " row " + std::to_string(logschema::kRow);
  static const std::string text =
      std::string(
          "Usage: qzcfg [--store PATH] [--force] COMMAND [ARGUMENTS]\n"
          "       qzcfg --help\n"
          "       qzcfg --version\n"
          "\n"
          "Creates, reads and changes a qz configuration store.\n"
          "\n"
          "Store: --store PATH, else $QZ_STORE if not empty, else " QZCFG_DEFAULT_STORE
          ".\n"
          "\n"
          "Commands:\n"
          "  create                          create an empty store (fails if the file exists)\n"
          "  init                            create the store if it is missing, then set the\n"
          "                                  logging fields of ") +
      table +
      " to their defaults\n"
      "                                  for the modules " +
      modules +
      "\n"
      "  get TABLE INDEX FIELD           print the value of one field\n"
      "  set TABLE INDEX FIELD TYPE VALUE\n"
      "                                  add or replace a field\n"
      "  unset TABLE INDEX FIELD         remove a field\n"
      "  list [TABLE]                    print every field (of TABLE), one a line, ordered by\n"
      "                                  table, index and field: TABLE[INDEX].FIELD TYPE VALUE\n"
      "  log MODULE [--exec NAME]        print MODULE's fields as stored, then what\n"
      "                                  set_log_level(true, MODULE, NAME) would apply from\n"
      "                                  them (NAME default <exec>) and each read that fails\n"
      "  log MODULE SETTING VALUE ...    set MODULE's fields in one write; SETTING VALUE is\n"
      "                                  level KEYWORD, console on|off, file on|off,\n"
      "                                  name PATH (name default: the empty name) or\n"
      "                                  apply on|off\n"
      "  check [--exec NAME]             log MODULE for every MODULE with a field in the\n"
      "                                  store, then every " +
      std::string(logschema::kTable) +
      " field of no module\n"
      "\n"
      "MODULE is one of " +
      modules +
      " or the start of one (the\n"
      "first that begins with it). Its fields in " +
      table + " are MODULE followed by\n" + field_list() + " (at most " +
      std::to_string(kMaxFileNameLength) + " characters). On " + logschema::kTable +
      ", set refuses a field of\n"
      "no module, a type other than the field's and a longer name, and unset refuses a\n"
      "module's field, unless --force is given.\n"
      "\n"
      "TYPE is bool, enum or ascii. A bool VALUE is true, false, 1, 0, on or off and prints\n"
      "as true or false. An enum VALUE of a field whose name ends in " +
      logschema::kLevelField.suffix +
      " is exactly one\n"
      "of " +
      joined(level_keywords(), " ", " ") +
      " (with --force, any enum value);\n"
      "other enum values and ascii values are printable ASCII (0x20..0x7E), enum values\n"
      "not empty. INDEX is a whole number from 0. Stored bytes outside printable ASCII\n"
      "print as \\xNN.\n"
      "\n"
      "Exit status: 0 done; 1 the store failed (missing, not a store, no such field,\n"
      "cannot be written), or log or check found a read that fails or a field of no\n"
      "module; 2 bad command line or bad value.\n";
  return text;
}

}  // namespace qzcfg
