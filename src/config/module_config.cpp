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
// (output/output_lock.h) inside it, briefly, for each write of the settings,
// never while it logs. Its own messages go through log_printf like any
// client's.
#include <cstdio>
#include <cstring>

#include "configuration_lock.h"
#include "dyn_log.h"
#include "log_schema.h"
#include "output/output_lock.h"
#include "shared/client_settings.h"
#include "shared/errno_kept.h"
#include "shared/interface_texts.h"
#include "store_connection.h"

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
};

void name_field(FieldRead &read, const logschema::Field &field) {
  std::snprintf(read.fieldName, sizeof read.fieldName, "%s%s", read.moduleName, field.suffix);
}

// Reads a boolean field. The byte the store wrote is taken as true when
// non-zero, whatever its value.
bool read_bool(FieldRead &read, const logschema::Field &field) {
  name_field(read, field);
  bool value = false;
  show_qz_err(qz_get_bool(read.handle, kTable, kRow, read.fieldName, &value));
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
  show_qz_err(err);
}

void silence_all() {
  ScopedLock out(log_mutex);
  store_threshold(DYNLOG_LEVEL_SILENT);
  __log_to_console = 0;
  __log_to_file = 0;
  std::memset(__log_file_name, 0, sizeof __log_file_name);
}

void apply_file_destination(FieldRead &read, const char *exec_binaryName) {
  {
    ScopedLock out(log_mutex);
    __log_to_file = 1;
  }
  char fileName[kFileNameBytes] = {};
  read_text(read, logschema::kFileNameField, fileName);
  if (fileName[0] == '\0') {
    std::snprintf(fileName, sizeof fileName, texts::kDefaultFileNameTemplate,
                  exec_binaryName != nullptr ? exec_binaryName : "");
    log_printf(DYNLOG_LEVEL_ERROR, __FILE__, __LINE__, texts::kDefaultFileNameFormat, fileName);
  }
  // Up to and including the terminator; later bytes keep their contents.
  ScopedLock out(log_mutex);
  std::memcpy(__log_file_name, fileName, std::strlen(fileName) + 1);
}

// keyword is null for a text that is no keyword: the threshold stays.
void apply_switches_and_level(bool logToConsole, const logschema::LevelKeyword *keyword) {
  ScopedLock out(log_mutex);
  __log_to_console = logToConsole ? 1 : 0;
  if (keyword != nullptr) store_threshold(keyword->level);
}

void apply_module(bool checkForConfiguration, const char *moduleName, const char *exec_binaryName) {
  FieldRead read = {store_handle(), moduleName, {}};
  if (read.handle == nullptr) {
    log_printf(DYNLOG_LEVEL_ERROR, __FILE__, __LINE__, "%s", texts::kNotInitialised);
    return;
  }
  if (!is_known_module(moduleName)) {
    log_printf(DYNLOG_LEVEL_ERROR, __FILE__, __LINE__, texts::kModuleMismatch);
    return;
  }
  log_printf(DYNLOG_LEVEL_DEBUG, __FILE__, __LINE__, texts::kModuleMatch);

  if (checkForConfiguration && !read_bool(read, logschema::kApplyField)) return;

  char loglevel[kLevelTextBytes] = {};
  read_text(read, logschema::kLevelField, loglevel);
  const logschema::LevelKeyword *keyword = keyword_of(loglevel);
  if (keyword != nullptr && keyword->level == DYNLOG_LEVEL_SILENT) {
    silence_all();
    return;
  }

  const bool logToConsole = read_bool(read, logschema::kConsoleField);
  const bool logToFile = read_bool(read, logschema::kFileField);
  if (logToFile) {
    apply_file_destination(read, exec_binaryName);
  } else {
    ScopedLock out(log_mutex);
    __log_to_file = 0;
    std::memset(__log_file_name, 0, sizeof __log_file_name);
  }
  apply_switches_and_level(logToConsole, keyword);
  log_printf(DYNLOG_LEVEL_DEBUG, __FILE__, __LINE__, texts::kApplySummaryFormat, loglevel,
             logToFile ? 1 : 0, logToConsole ? 1 : 0);
}

}  // namespace

}  // namespace dynlog

extern "C" void set_log_level(bool checkForConfiguration, const char *moduleName,
                              const char *exec_binaryName) {
  const dynlog::ErrnoKept caller_errno;
  dynlog::ConfigurationLock lock;
  dynlog::apply_module(checkForConfiguration, moduleName, exec_binaryName);
}
