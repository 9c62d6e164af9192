// SPDX-License-Identifier: MIT
// The identification text in the library's read-only data (identification.h).
#include "shared/identification.h"

#include "dyn_log_version.h"

namespace {

// Referenced by nothing: "used" keeps it in the object all the same.
__attribute__((used)) constexpr char kIdentification[] =
    DYNLOG_IDENTIFICATION_PREFIX DYNLOG_VERSION_STRING;

}  // namespace
