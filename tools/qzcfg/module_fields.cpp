// SPDX-License-Identifier: MIT
#include "module_fields.h"

#include "log_apply.h"
#include "value_checks.h"

namespace qzcfg {

const char *module_entry(const std::string &name) { return logschema::module_entry(name.c_str()); }

bool module_field_of(const std::string &table, int index, const std::string &name,
                     ModuleField *out) {
  if (table != logschema::kTable || index != logschema::kRow) return false;
  for (const logschema::Field *field : kModuleFields) {
    const std::string suffix = field->suffix;
    if (name.size() < suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    const std::string module = name.substr(0, name.size() - suffix.size());
    if (module_entry(module) == nullptr) return false;
    *out = {module, field};
    return true;
  }
  return false;
}

const char *failed_read_effect(const logschema::Field &field) {
  if (&field == &logschema::kApplyField) return "reads as false: nothing applied";
  if (&field == &logschema::kLevelField) return "reads as empty: threshold unchanged";
  if (&field == &logschema::kConsoleField) return "reads as false: console off";
  if (&field == &logschema::kFileField) return "reads as false: file off";
  return "reads as empty: default name";
}

std::vector<std::string> module_names() {
  return {std::begin(logschema::kModules), std::end(logschema::kModules)};
}

std::string unknown_module(const std::string &name) {
  return "unknown module '" + printable(name) + "': use " + joined(module_names(), ", ", " or ") +
         ", or the start of one";
}

}  // namespace qzcfg
