// set_log_level: applies a module's logging configuration from the store.
#include <cstdio>
#include <cstring>

#include "configuration_lock.h"
#include "dyn_log.h"
#include "output/output_lock.h"
#include "shared/client_settings.h"
#include "store_connection.h"

namespace dynlog {

namespace {

// The known modules, in the order they are searched.
const char *const tav_modules[] = {"Mov", "Kel", "Pir", "Nork", "Telv", "Hextoll", "Ji"};

const char logTable[] = "tavLogCfg";
constexpr int kRow = 0;
constexpr std::size_t kFieldNameBytes = 64;
constexpr std::size_t kLevelTextBytes = 16;
constexpr std::size_t kFileNameBytes = DYNLOG_FILE_NAME_SIZE;

struct LevelKeyword {
  const char *keyword;
  int level;
};
// Compared over each keyword's own length, so a text that begins with a
// keyword counts as that keyword.
const LevelKeyword kThresholdKeywords[] = {
    {"LOG_DEBUG", DYNLOG_LEVEL_DEBUG},
    {"LOG_INFO", DYNLOG_LEVEL_INFO},
    {"LOG_WARNING", DYNLOG_LEVEL_WARNING},
    {"LOG_ERROR", DYNLOG_LEVEL_ERROR},
};
const char kSilentKeyword[] = "LOG_SILENT";

bool begins_with(const char *text, const char *prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// A module matches when its entry begins with the whole of moduleName.
bool is_known_module(const char *moduleName) {
  if (moduleName == nullptr) return false;
  for (const char *entry : tav_modules) {
    if (begins_with(entry, moduleName)) return true;
  }
  return false;
}

struct FieldRead {
  void *handle;
  const char *moduleName;
  char fieldName[kFieldNameBytes];
};

void name_field(FieldRead &read, const char *suffix) {
  std::snprintf(read.fieldName, sizeof read.fieldName, "%s%s", read.moduleName, suffix);
}

// Reads a boolean field. The byte the store wrote is taken as true when
// non-zero, whatever its value.
bool read_bool(FieldRead &read, const char *suffix) {
  name_field(read, suffix);
  bool value = false;
  show_qz_err(qz_get_bool(read.handle, logTable, kRow, read.fieldName, &value));
  unsigned char raw = 0;
  std::memcpy(&raw, &value, 1);
  return raw != 0;
}

// Reads a text field. The buffer is terminated within its size afterwards,
// whatever the store wrote.
template <std::size_t N>
void read_text(FieldRead &read, const char *suffix, char (&out)[N], bool as_enum) {
  name_field(read, suffix);
  const qz_error err =
      as_enum ? qz_get_enum(read.handle, logTable, kRow, read.fieldName, out, static_cast<int>(N))
              : qz_get_ascii(read.handle, logTable, kRow, read.fieldName, out, static_cast<int>(N));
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
  read_text(read, "LogFileName", fileName, false);
  if (fileName[0] == '\0') {
    std::snprintf(fileName, sizeof fileName, "/tmp/%s.log",
                  exec_binaryName != nullptr ? exec_binaryName : "");
    log_printf(DYNLOG_LEVEL_ERROR, __FILE__, __LINE__, "(DYNLOG) - Default file name is: %s\n",
               fileName);
  }
  // Up to and including the terminator; later bytes keep their contents.
  ScopedLock out(log_mutex);
  std::memcpy(__log_file_name, fileName, std::strlen(fileName) + 1);
}

void apply_switches_and_level(bool logToConsole, const char *loglevel) {
  ScopedLock out(log_mutex);
  __log_to_console = logToConsole ? 1 : 0;
  for (const LevelKeyword &k : kThresholdKeywords) {
    if (begins_with(loglevel, k.keyword)) {
      store_threshold(k.level);
      break;
    }
  }
}

void apply_module(bool checkForConfiguration, const char *moduleName, const char *exec_binaryName) {
  FieldRead read = {store_handle(), moduleName, {}};
  if (read.handle == nullptr) {
    log_printf(DYNLOG_LEVEL_ERROR, __FILE__, __LINE__, "%s", kNotInitialisedText);
    return;
  }
  if (!is_known_module(moduleName)) {
    log_printf(DYNLOG_LEVEL_ERROR, __FILE__, __LINE__,
               "(DYNLOG) - Module name doesnot match with Dynamic library\n");
    return;
  }
  log_printf(DYNLOG_LEVEL_DEBUG, __FILE__, __LINE__,
             "(DYNLOG) - Module name matches with Dynamic library\n");

  if (checkForConfiguration && !read_bool(read, "ConfigurationApply")) return;

  char loglevel[kLevelTextBytes] = {};
  read_text(read, "LogLevel", loglevel, true);
  if (begins_with(loglevel, kSilentKeyword)) {
    silence_all();
    return;
  }

  const bool logToConsole = read_bool(read, "LogToConsole");
  const bool logToFile = read_bool(read, "LogToFile");
  if (logToFile) {
    apply_file_destination(read, exec_binaryName);
  } else {
    ScopedLock out(log_mutex);
    __log_to_file = 0;
    std::memset(__log_file_name, 0, sizeof __log_file_name);
  }
  apply_switches_and_level(logToConsole, loglevel);
  log_printf(DYNLOG_LEVEL_DEBUG, __FILE__, __LINE__,
             "(DYNLOG) - Loglevel:%s, Logtofile:%d, Logtoconsole:%d\n", loglevel, logToFile ? 1 : 0,
             logToConsole ? 1 : 0);
}

}  // namespace

}  // namespace dynlog

extern "C" void set_log_level(bool checkForConfiguration, const char *moduleName,
                              const char *exec_binaryName) {
  dynlog::ConfigurationLock lock;
  dynlog::apply_module(checkForConfiguration, moduleName, exec_binaryName);
}
