// SPDX-License-Identifier: MIT
// dynlog_lib_init and dynlog_lib_uninit: the store connection's lifetime.
#include "store_connection.h"

#include "configuration_lock.h"
#include "dyn_log.h"
#include "shared/errno_kept.h"
#include "shared/interface_texts.h"

namespace dynlog {

namespace {

// Written under the configuration lock. A fork may copy them at any instant
// (it does not wait for that lock), so they change in an order that leaves
// them whole at each: a connection is in use once both say so, and out of
// use once the flag says not; its handle is closed only after that.
void *qzapi = nullptr;
bool lib_init_flag = false;

template <class T>
void set(T &variable, T value) {
  __atomic_store_n(&variable, value, __ATOMIC_RELEASE);
}

}  // namespace

void *store_handle() {
  return __atomic_load_n(&lib_init_flag, __ATOMIC_ACQUIRE)
             ? __atomic_load_n(&qzapi, __ATOMIC_ACQUIRE)
             : nullptr;
}

void show_qz_err(qz_error err, const SettingsView &routing) {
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
  void *earlier = dynlog::store_handle();
  dynlog::set(dynlog::qzapi, handle);
  dynlog::set(dynlog::lib_init_flag, true);
  if (earlier != nullptr) qz_destroy(earlier);
  return 0;
}

extern "C" int dynlog_lib_uninit(void) {
  const dynlog::ErrnoKept caller_errno;
  ConfigurationLock lock;
  if (!dynlog::lib_init_flag) {
    log_printf(DYNLOG_LEVEL_ERROR, __FILE__, __LINE__, "%s", dynlog::texts::kNotInitialised);
    return 1;
  }
  void *handle = dynlog::qzapi;
  dynlog::set(dynlog::lib_init_flag, false);
  dynlog::set(dynlog::qzapi, static_cast<void *>(nullptr));
  qz_destroy(handle);
  return 0;
}
