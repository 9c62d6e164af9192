// SPDX-License-Identifier: MIT
#include "schema_rules.h"

#include "log_store_fields.h"
#include "module_fields.h"
#include "value_checks.h"

namespace qzcfg {
namespace {

constexpr char kForceWrites[] = "; --force writes it anyway";

}  // namespace

std::string check_file_name(const std::string &where, const std::string &value) {
  if (value.size() > kMaxFileNameLength) {
    return "file name for " + where + " is " + std::to_string(value.size()) + " characters, over " +
           std::to_string(kMaxFileNameLength);
  }
  return check_ascii_value(where, value);
}

std::string check_log_set(const std::string &table, int index, const std::string &field,
                          qzadmin::FieldType type, const std::string &value) {
  if (table != logschema::kTable) return "";
  const std::string where = field_address(table, index, field);
  ModuleField known;
  if (!module_field_of(table, index, field, &known)) {
    return where + " belongs to no module: no process reads it" + kForceWrites;
  }
  const qzadmin::FieldType wanted = logschema::field_type(known.field->type);
  if (type != wanted) {
    return where + " is read as " + qzadmin::type_name(wanted) + ", not " +
           qzadmin::type_name(type) + kForceWrites;
  }
  if (known.field == &logschema::kFileNameField && value.size() > kMaxFileNameLength) {
    return check_file_name(where, value) + kForceWrites;
  }
  return "";
}

std::string check_log_unset(const std::string &table, int index, const std::string &field) {
  ModuleField known;
  if (!module_field_of(table, index, field, &known)) return "";
  return std::string("module ") + module_entry(known.module) + " reads " +
         field_address(table, index, field) + ": without it, it " +
         failed_read_effect(*known.field) + "; --force removes it anyway";
}

}  // namespace qzcfg
