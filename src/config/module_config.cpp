// SPDX-License-Identifier: MIT
// Module configuration: set_log_level applies a module's logging
// configuration from the store to the four settings.
//
// This half owns the store and what is read from it:
//   store_connection    dynlog_lib_init and dynlog_lib_uninit, the store's
//                       error lines
//   module_config       set_log_level: the module match and the apply, laid
//                       out by the logging schema (log_schema.h)
//   configuration_lock  configuration_mutex, the configuration lock, and the
//                       fork handlers that hold both locks across fork()
//
// Locks: every entry point of this half holds the configuration lock
// (configuration_mutex) for the whole call, and takes the output lock
// (output/output_lock.h) inside it, briefly, never while it logs. An apply
// builds the new settings in locals and publishes all four in one hold of the
// output lock, so that another thread's message sees the settings from
// before the apply or after it, never a mix. Its own messages go through
// log_printf like any client's, except those logged while the new settings
// are being built: they go through log_with_settings, with the settings the
// apply gives them at that step (the client's, from before the call, with
// the file switch already on once the file name is read).
#include <cstdio>
#include <cstring>

#include "configuration_lock.h"
#include "dyn_log.h"
#include "log_schema.h"
#include "output/log_output.h"
#include "output/output_lock.h"
#include "shared/client_settings.h"
#include "shared/interface_texts.h"
#include "store_connection.h"
#include "sys/errno_kept.h"

namespace dynlog {

namespace {

using logschema::kRow;
using logschema::kTable;
constexpr std::size_t kFieldNameBytes = 64;
constexpr std::size_t kLevelTextBytes = logschema::kLevelField.value_bytes;
constexpr std::size_t kFileNameBytes = logschema::kFileNameField.value_bytes;

bool begins_with(const char *text, const char *prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The keyword a level text begins with, or null. No keyword begins another.
const logschema::LevelKeyword *keyword_of(const char *text) {
  for (const logschema::LevelKeyword &k : logschema::kLevelKeywords) {
    if (begins_with(text, k.keyword)) return &k;
  }
  return nullptr;
}

// A module matches when its entry begins with the whole of moduleName.
bool is_known_module(const char *moduleName) {
  if (moduleName == nullptr) return false;
  for (const char *entry : logschema::kModules) {
    if (begins_with(entry, moduleName)) return true;
  }
  return false;
}

struct FieldRead {
  void *handle;
  const char *moduleName;
  char fieldName[kFieldNameBytes];
  SettingsCopy routing;  // what a failed read's error line is logged by
};

void name_field(FieldRead &read, const logschema::Field &field) {
  std::snprintf(read.fieldName, sizeof read.fieldName, "%s%s", read.moduleName, field.suffix);
}

// Reads a boolean field. The byte the store wrote is taken as true when
// non-zero, whatever its value.
bool read_bool(FieldRead &read, const logschema::Field &field) {
  name_field(read, field);
  bool value = false;
  show_qz_err(qz_get_bool(read.handle, kTable, kRow, read.fieldName, &value), read.routing);
  unsigned char raw = 0;
  std::memcpy(&raw, &value, 1);
  return raw != 0;
}

// Reads a text field. The buffer is terminated within its size afterwards,
// whatever the store wrote.
template <std::size_t N>
void read_text(FieldRead &read, const logschema::Field &field, char (&out)[N]) {
  name_field(read, field);
  const qz_error err =
      field.type == logschema::ValueType::Enum
          ? qz_get_enum(read.handle, kTable, kRow, read.fieldName, out, static_cast<int>(N))
          : qz_get_ascii(read.handle, kTable, kRow, read.fieldName, out, static_cast<int>(N));
  out[N - 1] = '\0';
  show_qz_err(err, read.routing);
}

// The settings an apply gives, built before any of them is published.
struct NewSettings {
  // Null for a text that is no keyword: the threshold stays.
  const logschema::LevelKeyword *keyword;
  bool to_console;
  bool to_file;
  char file_name[kFileNameBytes];
  std::size_t name_bytes;  // how many bytes of file_name replace the client's
};

// All four in one hold of the output lock.
void publish(const NewSettings &next) {
  ScopedFutexLock out(log_mutex);
  if (next.keyword != nullptr) store_threshold(next.keyword->level);
  __log_to_console = next.to_console ? 1 : 0;
  __log_to_file = next.to_file ? 1 : 0;
  std::memcpy(__log_file_name, next.file_name, next.name_bytes);
}

// The file name for the file destination: the store's, or the default one.
// Its messages see the file switch on, with the rest of the settings from
// before the call.
void read_file_name(FieldRead &read, const char *exec_binaryName, NewSettings &next) {
  read.routing.to_file = true;
  read_text(read, logschema::kFileNameField, next.file_name);
  if (next.file_name[0] == '\0') {
    std::snprintf(next.file_name, sizeof next.file_name, logschema::kDefaultFileNameTemplate,
                  exec_binaryName != nullptr ? exec_binaryName : "");
    log_with_settings(read.routing, DYNLOG_LEVEL_ERROR, __FILE__, __LINE__,
                      texts::kDefaultFileNameFormat, next.file_name);
  }
  // Up to and including the terminator; later bytes keep their contents.
  next.name_bytes = std::strlen(next.file_name) + 1;
}

void apply_module(bool checkForConfiguration, const char *moduleName, const char *exec_binaryName) {
  FieldRead read = {store_handle(), moduleName, {}, {}};
  if (read.handle == nullptr) {
    log_printf(DYNLOG_LEVEL_ERROR, __FILE__, __LINE__, "%s", texts::kNotInitialised);
    return;
  }
  if (!is_known_module(moduleName)) {
    log_printf(DYNLOG_LEVEL_ERROR, __FILE__, __LINE__, texts::kModuleMismatch);
    return;
  }
  log_printf(DYNLOG_LEVEL_DEBUG, __FILE__, __LINE__, texts::kModuleMatch);
  read.routing = settings_in_force();

  if (checkForConfiguration && !read_bool(read, logschema::kApplyField)) return;

  char loglevel[kLevelTextBytes] = {};
  read_text(read, logschema::kLevelField, loglevel);
  // Cleared: silent, or the file destination off, zeroes the whole name.
  NewSettings next = {keyword_of(loglevel), false, false, {}, kFileNameBytes};
  if (next.keyword != nullptr && next.keyword->level == DYNLOG_LEVEL_SILENT) {
    publish(next);
    return;
  }

  next.to_console = read_bool(read, logschema::kConsoleField);
  next.to_file = read_bool(read, logschema::kFileField);
  if (next.to_file) read_file_name(read, exec_binaryName, next);
  publish(next);
  log_printf(DYNLOG_LEVEL_DEBUG, __FILE__, __LINE__, texts::kApplySummaryFormat, loglevel,
             next.to_file ? 1 : 0, next.to_console ? 1 : 0);
}

}  // namespace

}  // namespace dynlog

extern "C" void set_log_level(bool checkForConfiguration, const char *moduleName,
                              const char *exec_binaryName) {
  const dynlog::ErrnoKept caller_errno;
  dynlog::ConfigurationLock lock;
  dynlog::apply_module(checkForConfiguration, moduleName, exec_binaryName);
}
