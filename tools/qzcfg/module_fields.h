// SPDX-License-Identifier: MIT
// What qzcfg knows of the logging schema: which module a name selects, which
// module field a stored field is, and what a failed read of each field does.
#ifndef QZCFG_MODULE_FIELDS_H
#define QZCFG_MODULE_FIELDS_H

#include <string>
#include <vector>

#include "log_schema.h"

namespace qzcfg {

using logschema::kModuleFields;

// The longest file name a process takes: the buffer less its terminator.
inline constexpr std::size_t kMaxFileNameLength = logschema::kFileNameField.value_bytes - 1;

// The entry of kModules that name selects (the first that begins with it),
// or null.
const char *module_entry(const std::string &name);

// A field of a module: the module name as the field begins with it, and
// which of the five it is.
struct ModuleField {
  std::string module;
  const logschema::Field *field = nullptr;
};

// true when table[index].name is a field some module name reads; *out then
// says which.
bool module_field_of(const std::string &table, int index, const std::string &name,
                     ModuleField *out);

// What a failed read of field leaves, e.g. "reads as false: console off".
const char *failed_read_effect(const logschema::Field &field);

// "unknown module 'X': use Mov, Kel, ... or Ji, or the start of one"
std::string unknown_module(const std::string &name);

// The module names in search order, as the help and messages list them.
std::vector<std::string> module_names();

}  // namespace qzcfg

#endif
