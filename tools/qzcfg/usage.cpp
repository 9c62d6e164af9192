#include "usage.h"

#include <vector>

#include "log_schema.h"
#include "value_checks.h"

namespace qzcfg {

namespace {

std::string module_list() {
  const std::vector<std::string> modules(std::begin(logschema::kModules),
                                         std::end(logschema::kModules));
  return joined(modules, " ", " ");
}

}  // namespace

const std::string &usage_text() {
  static const std::string text =
      std::string(
          "Usage: qzcfg [--store PATH] COMMAND [ARGUMENTS]\n"
          "       qzcfg --help\n"
          "       qzcfg --version\n"
          "\n"
          "Creates, reads and changes a qz configuration store.\n"
          "\n"
          "Store: --store PATH, else $QZ_STORE, else " QZCFG_DEFAULT_STORE
          ".\n"
          "\n"
          "Commands:\n"
          "  create                          create an empty store (fails if the file exists)\n"
          "  init                            create the store if it is missing, then set the\n"
          "                                  logging fields of ") +
      logschema::kTable + " row " + std::to_string(logschema::kRow) +
      " to their defaults\n"
      "                                  for the modules " +
      module_list() +
      "\n"
      "  get TABLE INDEX FIELD           print the value of one field\n"
      "  set TABLE INDEX FIELD TYPE VALUE\n"
      "                                  add or replace a field\n"
      "  unset TABLE INDEX FIELD         remove a field\n"
      "  list [TABLE]                    print every field (of TABLE), one a line, ordered by\n"
      "                                  table, index and field: TABLE[INDEX].FIELD TYPE VALUE\n"
      "\n"
      "TYPE is bool, enum or ascii. A bool VALUE is true, false, 1, 0, on or off and prints\n"
      "as true or false. An enum VALUE of a field whose name ends in " +
      logschema::kLevelField.suffix + " is one of\n" + joined(level_keywords(), " ", " ") +
      "; other enum values and ascii\n"
      "values are printable ASCII (0x20..0x7E), enum values not empty. INDEX is a whole\n"
      "number from 0. Stored bytes outside printable ASCII print as \\xNN.\n"
      "\n"
      "Exit status: 0 done; 1 the store failed (missing, not a store, no such field,\n"
      "cannot be written); 2 bad command line or bad value.\n";
  return text;
}

}  // namespace qzcfg
