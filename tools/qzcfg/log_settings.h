// SPDX-License-Identifier: MIT
// The settings of qzcfg log MODULE SETTING VALUE...: which field each sets
// and with what value.
#ifndef QZCFG_LOG_SETTINGS_H
#define QZCFG_LOG_SETTINGS_H

#include <string>
#include <vector>

#include "store_admin.h"

namespace qzcfg {

// The setting names, in the order the help lists them.
std::vector<std::string> log_setting_names();

// Turns words (SETTING VALUE pairs) into module's fields to write; "" or a
// usage error. module must select a module. Keywords and switches are taken
// in any case and written as the schema spells them. Without force, a file
// name must be absolute, its folder must exist, and it must be no device
// and lie in no system folder (system_places.h).
std::string parse_log_settings(const std::string &module, const std::vector<std::string> &words,
                               bool force, std::vector<qzadmin::Field> *out);

}  // namespace qzcfg

#endif
