// SPDX-License-Identifier: MIT
// Checks of user input before it reaches the store, and printing of stored
// values.
#ifndef QZCFG_VALUE_CHECKS_H
#define QZCFG_VALUE_CHECKS_H

#include <string>
#include <vector>

#include "store_admin.h"

namespace qzcfg {

// "" or an error text.
std::string parse_index(const std::string &text, int *index);
std::string check_name(const char *what, const std::string &name);
// Check an enum or ascii value the user gave; where names the field in
// messages. With keywords_only, an enum value must be one of the level
// keywords exactly (a longer text would count as the keyword it begins with,
// but is refused as the slip it most likely is).
std::string check_enum_value(const std::string &where, const std::string &value,
                             bool keywords_only);
std::string check_ascii_value(const std::string &where, const std::string &value);

// Fields whose name ends in the level field's suffix take only the level
// keywords: these, the silent keyword first.
bool is_level_field(const std::string &field);
std::vector<std::string> level_keywords();

// text with ASCII letters in lower case.
std::string lower_case(const std::string &text);
// The level keyword that text spells in any case (log_debug: LOG_DEBUG), or
// text itself when it spells none.
std::string level_keyword_spelling(const std::string &text);

// words with separator between them, last_separator before the last.
std::string joined(const std::vector<std::string> &words, const char *separator,
                   const char *last_separator);

// value with every byte outside printable ASCII written as \xNN.
std::string printable(const std::string &value);
// value in double quotes, as the human form shows stored texts: '"' and '\'
// escaped with '\', every byte outside printable ASCII as \xNN.
std::string quoted(const std::string &value);

// "TABLE[INDEX].FIELD", names made printable.
std::string field_address(const std::string &table, int index, const std::string &field);
// A field as list prints it: "TABLE[INDEX].FIELD TYPE VALUE", an enum or
// ascii value quoted.
std::string field_line(const qzadmin::Field &f);

}  // namespace qzcfg

#endif
