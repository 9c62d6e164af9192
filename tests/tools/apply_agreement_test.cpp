// SPDX-License-Identifier: MIT
// qzcfg's prediction of an apply against the library's apply, over a table
// of stores: every field missing or of each wrong type, every level keyword
// and texts near one, every module name and every beginning of one, file
// names that fit, do not fit or are not ASCII, the default name. For each,
// the settings the library leaves and the ones qzcfg predicts agree field by
// field, and so do the library's error lines and qzcfg's failed reads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "apply_prediction.h"
#include "captured_output.h"
#include "dyn_log.h"
#include "log_apply.h"
#include "log_store_fields.h"
#include "qzapi.h"
#include "seeded_store_fixture.h"

namespace dyntest {
namespace {

using qzadmin::FieldType;

// One field of the module written as given, or removed.
struct Edit {
  const logschema::Field *field;
  FieldType type;
  std::string value;
  bool remove = false;
};

struct StoreCase {
  std::string what;
  std::string module;
  std::vector<Edit> edits;  // on top of the module's base fields
};

const FieldType kTypes[] = {FieldType::Bool, FieldType::Enum, FieldType::Ascii};

// A value of type that the store takes.
std::string value_of_type(FieldType type) { return type == FieldType::Bool ? "true" : "LOG_INFO"; }

std::vector<StoreCase> store_cases(const std::string &dir) {
  std::vector<StoreCase> cases;
  const std::string name = dir + "/m.log";
  cases.push_back({"base", "Telv", {}});
  for (const logschema::Field *f :
       {&logschema::kApplyField, &logschema::kLevelField, &logschema::kConsoleField,
        &logschema::kFileField, &logschema::kFileNameField}) {
    cases.push_back(
        {std::string(f->suffix) + " missing", "Telv", {{f, FieldType::Bool, "", true}}});
    for (FieldType type : kTypes) {
      if (type == logschema::field_type(f->type)) continue;
      cases.push_back({std::string(f->suffix) + " as " + qzadmin::type_name(type),
                       "Telv",
                       {{f, type, value_of_type(type)}}});
    }
  }
  std::vector<std::string> levels = {"", "LOG_", "log_info", " LOG_INFO", "LOG_INF", "LOG_INFOX"};
  for (const logschema::LevelKeyword &k : logschema::kLevelKeywords) {
    const std::string keyword = k.keyword;
    levels.insert(levels.end(), {keyword, keyword + "X", keyword.substr(0, keyword.size() - 1)});
  }
  for (const std::string &level : levels) {
    cases.push_back(
        {"level '" + level + "'", "Telv", {{&logschema::kLevelField, FieldType::Enum, level}}});
  }
  for (const char *entry : logschema::kModules) {
    const std::string e = entry;
    for (std::size_t n = 0; n <= e.size(); ++n) cases.push_back({"module", e.substr(0, n), {}});
    cases.push_back({"module", e + "x", {}});
    cases.push_back({"module", std::string(1, static_cast<char>(e[0] + 'a' - 'A')), {}});
  }
  const Edit file_on = {&logschema::kFileField, FieldType::Bool, "true"};
  auto file_name = [](const std::string &value) {
    return Edit{&logschema::kFileNameField, FieldType::Ascii, value};
  };
  cases.push_back({"default name", "Telv", {file_on, file_name("")}});
  cases.push_back({"name that fits", "Telv", {file_on, file_name(name)}});
  cases.push_back(
      {"name of 31 characters", "Telv", {file_on, file_name(dir + "/" + std::string(17, 'n'))}});
  cases.push_back(
      {"name of 32 characters", "Telv", {file_on, file_name(dir + "/" + std::string(18, 'n'))}});
  cases.push_back({"name not ASCII", "Telv", {file_on, file_name(dir + "/\xc3\xa9.log")}});
  cases.push_back({"file off with a name", "Telv", {file_name(name)}});
  cases.push_back(
      {"silent with the file on",
       "Telv",
       {file_on, file_name(name), {&logschema::kLevelField, FieldType::Enum, "LOG_SILENT"}}});
  cases.push_back(
      {"apply flag false", "Telv", {{&logschema::kApplyField, FieldType::Bool, "false"}}});
  return cases;
}

// The four settings, the name as its 32 bytes.
struct Settings {
  int level;
  int console;
  int file;
  std::string name;
};

Settings settings_now() {
  return {__log_level, __log_to_console, __log_to_file,
          std::string(__log_file_name, sizeof __log_file_name)};
}

// What the prediction says of settings that stood at before.
Settings predicted(const qzcfg::Prediction &p, const Settings &before) {
  if (!p.applies) return before;
  Settings s = {p.keyword != nullptr ? p.keyword->level : before.level, p.console ? 1 : 0,
                p.file ? 1 : 0, std::string(sizeof __log_file_name, '\0')};
  if (p.keyword != nullptr && p.keyword->level == DYNLOG_LEVEL_SILENT) s.console = s.file = 0;
  if (s.file == 1) {
    s.name = before.name;
    s.name.replace(0, p.file_name.size() + 1, p.file_name + '\0');
  }
  return s;
}

class ApplyAgreement : public ConnectedStoreTest {};

TEST_F(ApplyAgreement, QzcfgPredictsWhatTheLibraryApplies) {
  // Default names land in the scratch folder: /tmp/<its name>/x.log.
  const std::string exec = dir.path().substr(std::strlen("/tmp/")) + "/x";
  const std::vector<StoreCase> cases = store_cases(dir.path());
  // qzcfg's own connection to the store.
  void *store = qz_init_ex(store_path.c_str());
  ASSERT_NE(store, nullptr);
  for (const StoreCase &c : cases) {
    SCOPED_TRACE(c.what + ", module '" + c.module + "'");
    // The module's own fields: apply, LOG_DEBUG, console off, file off.
    std::vector<qzadmin::Field> fields = {
        logschema::log_field(c.module, logschema::kApplyField, "true"),
        logschema::log_field(c.module, logschema::kLevelField, "LOG_DEBUG"),
        logschema::log_field(c.module, logschema::kConsoleField, "false"),
        logschema::log_field(c.module, logschema::kFileField, "false"),
        logschema::log_field(c.module, logschema::kFileNameField, "")};
    ASSERT_EQ(qzadmin::set_fields(store_path, fields), "");
    for (const Edit &e : c.edits) {
      const std::string field = c.module + e.field->suffix;
      if (e.remove) {
        unset(field);
      } else {
        set(field, e.type, e.value);
      }
    }

    // Errors on the console, to a file in the scratch folder, whose name
    // bytes past its end the apply keeps.
    set_settings(DYNLOG_LEVEL_ERROR, 1, 0, dir.file("before-the-apply.log"));
    const Settings before = settings_now();
    const Captured out =
        capture_output([&] { set_log_level(true, c.module.c_str(), exec.c_str()); });
    const Settings applied = settings_now();
    // qzcfg refuses a name that selects no module, as the library does.
    const bool known = logschema::module_entry(c.module.c_str()) != nullptr;
    const qzcfg::Prediction p =
        known ? qzcfg::predict_apply(store, c.module, exec) : qzcfg::Prediction{};
    const Settings expected = predicted(p, before);
    EXPECT_EQ(applied.level, expected.level);
    EXPECT_EQ(applied.console, expected.console);
    EXPECT_EQ(applied.file, expected.file);
    EXPECT_EQ(applied.name, expected.name);

    std::string predicted_errors;
    for (const qzcfg::FailedRead &f : p.failed) {
      predicted_errors += std::string("  ERROR: ") + qz_error_string(f.error) + "\n";
    }
    std::string library_errors;
    for (const std::string &line : diagnostics(out.err)) {
      if (line.rfind("  ERROR: QZ_", 0) == 0) library_errors += line;
    }
    EXPECT_EQ(library_errors, predicted_errors);
  }
  qz_destroy(store);
}

}  // namespace
}  // namespace dyntest
