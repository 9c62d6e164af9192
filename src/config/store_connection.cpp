// SPDX-License-Identifier: MIT
// dynlog_lib_init and dynlog_lib_uninit: the store connection's lifetime.
#include "store_connection.h"

#include "configuration_lock.h"
#include "dyn_log.h"
#include "shared/interface_texts.h"
#include "sys/errno_kept.h"

namespace dynlog {

namespace {

// Guarded by the configuration lock.
void *qzapi = nullptr;
bool lib_init_flag = false;

}  // namespace

void *store_handle() { return lib_init_flag ? qzapi : nullptr; }

void show_qz_err(qz_error err, const SettingsCopy &routing) {
  if (err == QZ_OK) return;
  const char *text = qz_error_string(err);
  log_with_settings(routing, DYNLOG_LEVEL_ERROR, __FILE__, __LINE__, texts::kStoreErrorFormat,
                    text != nullptr ? text : texts::kUnknownStoreError);
}

}  // namespace dynlog

using dynlog::ConfigurationLock;

// A connection opened while another is open replaces it once it is open; if
// it cannot be opened, the earlier one stays in use.
extern "C" int dynlog_lib_init(void) {
  const dynlog::ErrnoKept caller_errno;
  ConfigurationLock lock;
  void *handle = qz_init_ex(nullptr);
  if (handle == nullptr) {
    log_printf(DYNLOG_LEVEL_ERROR, __FILE__, __LINE__, dynlog::texts::kCannotInitialise);
    return 1;
  }
  dynlog::take_fork_precedence_over_store();
  if (dynlog::lib_init_flag) qz_destroy(dynlog::qzapi);
  dynlog::qzapi = handle;
  dynlog::lib_init_flag = true;
  return 0;
}

extern "C" int dynlog_lib_uninit(void) {
  const dynlog::ErrnoKept caller_errno;
  ConfigurationLock lock;
  if (!dynlog::lib_init_flag) {
    log_printf(DYNLOG_LEVEL_ERROR, __FILE__, __LINE__, "%s", dynlog::texts::kNotInitialised);
    return 1;
  }
  qz_destroy(dynlog::qzapi);
  dynlog::qzapi = nullptr;
  dynlog::lib_init_flag = false;
  return 0;
}
