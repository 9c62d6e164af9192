// SPDX-License-Identifier: MIT
// The text of qzcfg --help.
#ifndef QZCFG_USAGE_H
#define QZCFG_USAGE_H

#include <string>

namespace qzcfg {

// Built once from the logging schema.
const std::string &usage_text();

}  // namespace qzcfg

#endif
