// SPDX-License-Identifier: MIT
#include "log_settings.h"

#include <sys/stat.h>

#include "log_schema.h"
#include "log_store_fields.h"
#include "schema_rules.h"
#include "system_places.h"
#include "value_checks.h"

namespace qzcfg {
namespace {

// The word that stands for the empty file name, which gives the default.
constexpr char kDefaultName[] = "default";

struct Setting {
  const char *name;
  const logschema::Field *field;
};

constexpr Setting kSettings[] = {
    {"level", &logschema::kLevelField}, {"console", &logschema::kConsoleField},
    {"file", &logschema::kFileField},   {"name", &logschema::kFileNameField},
    {"apply", &logschema::kApplyField},
};

// "" when a process could open a log file at name: an absolute path in a
// folder that exists.
std::string check_file_place(const std::string &name) {
  if (name.empty()) return "";
  if (name[0] != '/') {
    return "name '" + printable(name) +
           "' is relative: a process would open it from its own working folder; give an "
           "absolute path (or --force)";
  }
  const std::string folder = name.substr(0, name.rfind('/'));
  struct stat st;
  if (folder.empty() || (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) return "";
  return "no folder " + printable(folder) + " for name '" + printable(name) +
         "': a process would print \"Failed to open the log file\" for every message; create "
         "it first (or --force)";
}

// "" unless name is a device or lies in a system folder.
std::string check_system_place(const std::string &name) {
  const std::string what = name.empty() ? "" : system_place(name);
  if (what.empty()) return "";
  return "name '" + printable(name) + "' " + what + ": " + kSystemPlaceEffect +
         "; give a name elsewhere, e.g. under /var/log (or --force)";
}

// "" or why value cannot be given to setting; *stored is what to write.
std::string setting_value(const Setting &setting, const qzadmin::Field &field,
                          const std::string &value, bool force, std::string *stored) {
  const std::string where = field_address(field.table, field.index, field.field);
  *stored = value;
  switch (setting.field->type) {
    case logschema::ValueType::Bool:
      *stored = lower_case(value);
      if (*stored == "on" || *stored == "off") return "";
      return "bad " + std::string(setting.name) + " value '" + printable(value) +
             "': use on or off";
    case logschema::ValueType::Enum:
      *stored = level_keyword_spelling(value);
      return check_enum_value(where, *stored, true);
    case logschema::ValueType::Ascii:
      break;
  }
  if (value == kDefaultName) stored->clear();
  std::string error = check_file_name(where, *stored);
  if (error.empty() && !force) error = check_file_place(*stored);
  if (error.empty() && !force) error = check_system_place(*stored);
  return error;
}

}  // namespace

std::vector<std::string> log_setting_names() {
  std::vector<std::string> names;
  for (const Setting &s : kSettings) names.emplace_back(s.name);
  return names;
}

std::string parse_log_settings(const std::string &module, const std::vector<std::string> &words,
                               bool force, std::vector<qzadmin::Field> *out) {
  out->clear();
  for (std::size_t i = 0; i < words.size(); i += 2) {
    const Setting *setting = nullptr;
    for (const Setting &s : kSettings) {
      if (lower_case(words[i]) == s.name) setting = &s;
    }
    if (setting == nullptr) {
      return "unknown setting '" + printable(words[i]) + "': use " +
             joined(log_setting_names(), ", ", " or ");
    }
    if (i + 1 >= words.size()) return "setting " + words[i] + " needs a value";
    qzadmin::Field field = logschema::log_field(module, *setting->field, "");
    for (const qzadmin::Field &earlier : *out) {
      if (earlier.field == field.field) return "setting " + words[i] + " given twice";
    }
    std::string error = setting_value(*setting, field, words[i + 1], force, &field.value);
    if (!error.empty()) return error;
    out->push_back(field);
  }
  return "";
}

}  // namespace qzcfg
