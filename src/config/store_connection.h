// SPDX-License-Identifier: MIT
// The library's one connection to the configuration store.
#ifndef DYNLOG_STORE_CONNECTION_H
#define DYNLOG_STORE_CONNECTION_H

#include "output/log_output.h"
#include "qzapi.h"

namespace dynlog {

// The open connection's handle, or null when none is open. Callers hold the
// configuration lock.
void *store_handle();

// Logs a store result other than QZ_OK as one level-4 message carrying the
// store's own text, by the settings given (those in force for the step of
// the apply that read it).
void show_qz_err(qz_error err, const SettingsCopy &routing);

}  // namespace dynlog

#endif
