// SPDX-License-Identifier: MIT
// Names of field types and spellings of bool values.
#include "store_admin.h"

#include "store_schema.h"

namespace qzadmin {

const char *type_name(FieldType type) { return qzstore::type_name_of(type); }

bool parse_type(const std::string &name, FieldType *type) {
  for (FieldType t : {FieldType::Bool, FieldType::Enum, FieldType::Ascii}) {
    if (name == type_name(t)) {
      *type = t;
      return true;
    }
  }
  return false;
}

bool parse_bool(const std::string &text, bool *value) {
  if (text == "true" || text == "1" || text == "on") {
    *value = true;
    return true;
  }
  if (text == "false" || text == "0" || text == "off") {
    *value = false;
    return true;
  }
  return false;
}

}  // namespace qzadmin
