// SPDX-License-Identifier: MIT
// The logging schema's rules for what set and unset may do to the logging
// table (without --force): every field there is one a module reads, with
// the type it is read as, and a file name fits the buffer it is read into.
#ifndef QZCFG_SCHEMA_RULES_H
#define QZCFG_SCHEMA_RULES_H

#include <string>

#include "store_admin.h"

namespace qzcfg {

// "" or the rule that setting table[index].field to a value of type breaks.
std::string check_log_set(const std::string &table, int index, const std::string &field,
                          qzadmin::FieldType type, const std::string &value);

// "" or the rule that removing table[index].field breaks.
std::string check_log_unset(const std::string &table, int index, const std::string &field);

// "" or why value does not fit a module's file name field (where names it).
std::string check_file_name(const std::string &where, const std::string &value);

}  // namespace qzcfg

#endif
