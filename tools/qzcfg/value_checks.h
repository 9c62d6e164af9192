// Checks of user input before it reaches the store, and printing of stored
// values.
#ifndef QZCFG_VALUE_CHECKS_H
#define QZCFG_VALUE_CHECKS_H

#include <string>

namespace qzcfg {

// "" or an error text.
std::string parse_index(const std::string &text, int *index);
std::string check_name(const char *what, const std::string &name);
// Check an enum or ascii value the user gave for field; where names the
// field in messages.
std::string check_enum_value(const std::string &where, const std::string &field,
                             const std::string &value);
std::string check_ascii_value(const std::string &where, const std::string &value);

// Fields whose name ends in "LogLevel" take only the log level keywords.
bool is_level_field(const std::string &field);

// value with every byte outside printable ASCII written as \xNN.
std::string printable(const std::string &value);

}  // namespace qzcfg

#endif
