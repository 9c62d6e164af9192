// SPDX-License-Identifier: MIT
// The pieces of qzcfg's --json output.
#ifndef QZCFG_JSON_TEXT_H
#define QZCFG_JSON_TEXT_H

#include <string>
#include <vector>

#include "store_admin.h"

namespace qzcfg {

// A JSON string of value's bytes: printable ASCII as itself ('"' and '\'
// escaped), every other byte as \u00NN.
std::string json_string(const std::string &value);

// {"table":...,"index":...,"field":...,"type":...,"value":...}; a bool's
// value is true or false.
std::string json_field(const qzadmin::Field &f);

// [item,item,...]
std::string json_array(const std::vector<std::string> &items);

const char *json_bool(bool value);

}  // namespace qzcfg

#endif
