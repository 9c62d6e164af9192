// SPDX-License-Identifier: MIT
// Module configuration: set_log_level applies a module's logging
// configuration from the store to the four settings.
//
// This half owns the store and what is read from it:
//   store_connection    dynlog_lib_init and dynlog_lib_uninit, the store's
//                       error lines
//   module_config       set_log_level: the module match and the apply, as
//                       the logging schema's reading lays it out
//                       (log_apply.h)
//   configuration_lock  configuration_mutex, the configuration lock, and the
//                       fork handlers
//
// Locks: every entry point of this half holds the configuration lock
// (configuration_mutex) for the whole call, and takes the output lock
// (output/output_lock.h) inside it, briefly, never while it logs. An apply
// reads the store into locals until two readings agree, and publishes all
// four settings in one hold of the output lock, so that another thread's
// message sees the settings from before the apply or after it, never a mix.
// A read refused because the store stays locked publishes nothing at all.
// fork() waits for that hold, never for the configuration lock: a read may
// wait for a locked store for as long as the store's timeout allows. Its own
// messages go through log_printf like any client's, except those logged
// while the new settings are being built: they go through log_with_settings,
// with the settings the apply gives them at that step (the client's, from
// before the call, with the file switch already on once the file name is
// read).
#include <cstdio>
#include <cstring>

#include "configuration_lock.h"
#include "dyn_log.h"
#include "log_apply.h"
#include "output/log_output.h"
#include "output/output_lock.h"
#include "shared/client_settings.h"
#include "shared/interface_texts.h"
#include "store_connection.h"
#include "sys/errno_kept.h"

namespace dynlog {

namespace {

using logschema::ModuleReading;
using logschema::ReadingOutcome;

// A failed read's error line, routed by the settings of its step: the
// client's from before the call, with the file switch already on for the
// file name's read. A read refused as busy changes nothing, so its line
// follows the client's settings as they stand.
struct ErrorLines {
  SettingsCopy routing;
  void operator()(const logschema::Field &field, const char *, qz_error err) const {
    SettingsCopy step = routing;
    if (&field == &logschema::kFileNameField && !logschema::store_busy(err)) step.to_file = true;
    show_qz_err(err, step);
  }
};

// The settings an apply gives, built before any of them is published.
struct NewSettings {
  // Null for a text that is no keyword: the threshold stays.
  const logschema::LevelKeyword *keyword;
  bool to_console;
  bool to_file;
  char file_name[logschema::kFileNameField.value_bytes];
  std::size_t name_bytes;  // how many bytes of file_name replace the client's
};

// All four in one hold of the output lock: a fork waits for this, and for
// nothing else of an apply.
void publish(const NewSettings &next) {
  ScopedFutexLock out(log_mutex);
  if (next.keyword != nullptr) store_threshold(next.keyword->level);
  __log_to_console = next.to_console ? 1 : 0;
  __log_to_file = next.to_file ? 1 : 0;
  std::memcpy(__log_file_name, next.file_name, next.name_bytes);
}

// What a reading makes of the settings. Silent, or the file destination off,
// zeroes the whole name; otherwise the name (the store's, or the default one)
// replaces the client's up to and including its terminator, and later bytes
// keep their contents. The default name's notice sees the file switch on,
// with the rest of the settings from before the call.
NewSettings settings_of(const ModuleReading &r, const char *exec_binaryName, SettingsCopy routing) {
  NewSettings next = {r.keyword, r.to_console, r.to_file, {}, sizeof next.file_name};
  if (!r.to_file) return next;
  std::memcpy(next.file_name, r.file_name, sizeof next.file_name);
  if (r.takes_default_name()) {
    logschema::default_file_name(exec_binaryName, next.file_name);
    routing.to_file = true;
    log_with_settings(routing, DYNLOG_LEVEL_ERROR, __FILE__, __LINE__,
                      texts::kDefaultFileNameFormat, next.file_name);
  }
  next.name_bytes = std::strlen(next.file_name) + 1;
  return next;
}

void apply_module(bool checkForConfiguration, const char *moduleName, const char *exec_binaryName) {
  void *handle = store_handle();
  if (handle == nullptr) {
    log_printf(DYNLOG_LEVEL_ERROR, __FILE__, __LINE__, "%s", texts::kNotInitialised);
    return;
  }
  if (logschema::module_entry(moduleName) == nullptr) {
    log_printf(DYNLOG_LEVEL_ERROR, __FILE__, __LINE__, texts::kModuleMismatch);
    return;
  }
  log_printf(DYNLOG_LEVEL_DEBUG, __FILE__, __LINE__, texts::kModuleMatch);

  ErrorLines error_lines = {settings_in_force()};
  logschema::ModuleReader<ErrorLines> reader(handle, moduleName, error_lines);
  ModuleReading r;
  const ReadingOutcome outcome = reader.read_whole(checkForConfiguration, &r);
  // A busy store: its error line is logged, and the settings stay whole.
  if (outcome == ReadingOutcome::Busy) return;
  if (outcome == ReadingOutcome::NeverAgreed) {
    log_printf(DYNLOG_LEVEL_ERROR, __FILE__, __LINE__, "%s", texts::kStoreKeptChanging);
    return;
  }
  if (!r.applies) return;
  publish(settings_of(r, exec_binaryName, error_lines.routing));
  if (r.silent()) return;
  log_printf(DYNLOG_LEVEL_DEBUG, __FILE__, __LINE__, texts::kApplySummaryFormat, r.level_text,
             r.to_file ? 1 : 0, r.to_console ? 1 : 0);
}

}  // namespace

}  // namespace dynlog

extern "C" void set_log_level(bool checkForConfiguration, const char *moduleName,
                              const char *exec_binaryName) {
  const dynlog::ErrnoKept caller_errno;
  dynlog::ConfigurationLock lock;
  dynlog::apply_module(checkForConfiguration, moduleName, exec_binaryName);
}
