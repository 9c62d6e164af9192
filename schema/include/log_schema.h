// SPDX-License-Identifier: MIT
// The logging schema: where each module's logging configuration lives in the
// configuration store and what its fields hold. The library reads it (the
// apply's reading, log_apply.h, is written once for the library and qzcfg),
// log_store_fields.h seeds a store with it, qzcfg checks values against it,
// and the fuzz target and the tests write it, all from this header: a module
// added to kModules is known to every one of them.
#ifndef DYNLOG_LOG_SCHEMA_H
#define DYNLOG_LOG_SCHEMA_H

#include <cstddef>
#include <cstring>

#include "dyn_log.h"

namespace logschema {

// The known modules, in the order they are searched: a module name matches
// the first entry that begins with it.
inline constexpr const char *kModules[] = {"Mov", "Kel", "Pir", "Nork", "Telv", "Hextoll", "Ji"};

// Whether text begins with the whole of prefix.
inline bool begins_with(const char *text, const char *prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The entry of kModules that name selects: the first that begins with the
// whole of name. Null for none, or for a null name.
inline const char *module_entry(const char *name) {
  if (name == nullptr) return nullptr;
  for (const char *entry : kModules) {
    if (begins_with(entry, name)) return entry;
  }
  return nullptr;
}

// Every module's fields are in this table, in this row.
inline constexpr char kTable[] = "tavLogCfg";
inline constexpr int kRow = 0;

// The store's value types, in the store's order (bool, enum, ascii).
enum class ValueType { Bool, Enum, Ascii };

// A field's name is the module name followed by its suffix. A text field is
// read into value_bytes bytes, terminator included; a bool field has none.
struct Field {
  const char *suffix;
  ValueType type;
  std::size_t value_bytes;
};

inline constexpr Field kApplyField = {"ConfigurationApply", ValueType::Bool, 0};
inline constexpr Field kLevelField = {"LogLevel", ValueType::Enum, 16};
inline constexpr Field kConsoleField = {"LogToConsole", ValueType::Bool, 0};
inline constexpr Field kFileField = {"LogToFile", ValueType::Bool, 0};
inline constexpr Field kFileNameField = {"LogFileName", ValueType::Ascii, DYNLOG_FILE_NAME_SIZE};

// The five fields of a module, in the order an apply reads them.
inline constexpr const Field *kModuleFields[] = {&kApplyField, &kLevelField, &kConsoleField,
                                                 &kFileField, &kFileNameField};

// A file-name field that is empty (or cannot be read) names this file, filled
// with the executable's name and cut to the file name's size.
inline constexpr char kDefaultFileNameTemplate[] = "/tmp/%s.log";

// The level field's keywords and the threshold each sets, in the order of
// the levels. A level text that begins with a keyword counts as that keyword;
// the silent keyword also switches both destinations off.
struct LevelKeyword {
  const char *keyword;
  int level;
};
inline constexpr LevelKeyword kLevelKeywords[] = {
    {"LOG_DEBUG", DYNLOG_LEVEL_DEBUG},     {"LOG_INFO", DYNLOG_LEVEL_INFO},
    {"LOG_WARNING", DYNLOG_LEVEL_WARNING}, {"LOG_ERROR", DYNLOG_LEVEL_ERROR},
    {"LOG_SILENT", DYNLOG_LEVEL_SILENT},
};

// The keyword of a level, or null for a level without one.
constexpr const char *keyword_of_level(int level) {
  for (const LevelKeyword &k : kLevelKeywords) {
    if (k.level == level) return k.keyword;
  }
  return nullptr;
}

}  // namespace logschema

#endif
