// SPDX-License-Identifier: MIT
// The logging schema's fields as a store holds them, written through the
// stand-in store's writer side (store_admin.h), which itself knows no schema:
// for qzcfg, the tests, the fuzz target and the benchmarks.
#ifndef DYNLOG_LOG_STORE_FIELDS_H
#define DYNLOG_LOG_STORE_FIELDS_H

#include <string>

#include "log_schema.h"
#include "store_admin.h"

namespace logschema {

// The store type of a logging field's value type.
qzadmin::FieldType field_type(ValueType type);

// module's field of the logging schema, in the schema's table and row, with
// the schema's type.
qzadmin::Field log_field(const std::string &module, const Field &field, const std::string &value);

// Sets the logging fields of every module to their defaults: apply true,
// level LOG_INFO, console on, file off, file name empty. "" on success, else
// what went wrong (as qzadmin's writes say it).
std::string seed_log_defaults(const std::string &path);

}  // namespace logschema

#endif
