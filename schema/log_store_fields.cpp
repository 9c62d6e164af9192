// SPDX-License-Identifier: MIT
#include "log_store_fields.h"

#include <vector>

namespace logschema {

qzadmin::FieldType field_type(ValueType type) {
  switch (type) {
    case ValueType::Bool:
      return qzadmin::FieldType::Bool;
    case ValueType::Enum:
      return qzadmin::FieldType::Enum;
    case ValueType::Ascii:
      break;
  }
  return qzadmin::FieldType::Ascii;
}

qzadmin::Field log_field(const std::string &module, const Field &field, const std::string &value) {
  return {kTable, kRow, module + field.suffix, field_type(field.type), value};
}

std::string seed_log_defaults(const std::string &path) {
  std::vector<qzadmin::Field> fields;
  for (const char *module : kModules) {
    fields.push_back(log_field(module, kApplyField, "true"));
    fields.push_back(log_field(module, kLevelField, keyword_of_level(DYNLOG_LEVEL_INFO)));
    fields.push_back(log_field(module, kConsoleField, "true"));
    fields.push_back(log_field(module, kFileField, "false"));
    fields.push_back(log_field(module, kFileNameField, ""));
  }
  return qzadmin::set_fields(path, fields);
}

}  // namespace logschema
