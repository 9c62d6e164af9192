// SPDX-License-Identifier: MIT
// The logging fields of the store, as the logging schema lays them out.
#include "store_admin.h"

namespace qzadmin {

FieldType field_type(logschema::ValueType type) {
  switch (type) {
    case logschema::ValueType::Bool:
      return FieldType::Bool;
    case logschema::ValueType::Enum:
      return FieldType::Enum;
    case logschema::ValueType::Ascii:
      break;
  }
  return FieldType::Ascii;
}

Field log_field(const std::string &module, const logschema::Field &field,
                const std::string &value) {
  return {logschema::kTable, logschema::kRow, module + field.suffix, field_type(field.type), value};
}

std::string seed_log_defaults(const std::string &path) {
  std::vector<Field> fields;
  for (const char *module : logschema::kModules) {
    fields.push_back(log_field(module, logschema::kApplyField, "true"));
    fields.push_back(
        log_field(module, logschema::kLevelField, logschema::keyword_of_level(DYNLOG_LEVEL_INFO)));
    fields.push_back(log_field(module, logschema::kConsoleField, "true"));
    fields.push_back(log_field(module, logschema::kFileField, "false"));
    fields.push_back(log_field(module, logschema::kFileNameField, ""));
  }
  return set_fields(path, fields);
}

}  // namespace qzadmin
