// SPDX-License-Identifier: MIT
#include "level_labels.h"

namespace dynlog {

const char *const level_strs[5] = {"", "  DEBUG", "   INFO", "WARNING", "  ERROR"};

}  // namespace dynlog
