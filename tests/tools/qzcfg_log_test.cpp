// SPDX-License-Identifier: MIT
// qzcfg log and qzcfg check against stores with each kind of fault, and
// qzcfg log's prediction against what a process of the library applies.
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "log_store_fields.h"
#include "qzcfg_fixture.h"
#include "store_admin.h"

namespace qztest {
namespace {

using qzadmin::FieldType;

// A change to a store seeded with the logging defaults: a field of
// tavLogCfg row 0 written as given (any type, any bytes), or removed.
struct Change {
  std::string field;
  FieldType type;
  std::string value;  // DIR stands for the scratch folder
  bool remove = false;
};

Change removed(const std::string &field) { return {field, FieldType::Bool, "", true}; }

struct LogCase {
  const char *name;
  std::vector<Change> changes;
  std::string module;
  std::string exec;    // empty: no --exec, so the report says <exec>
  std::string report;  // qzcfg log's whole output; DIR stands for the scratch folder
  int status;          // qzcfg log's
  int check_status;    // qzcfg check's on the same store
};

void PrintTo(const LogCase &c, std::ostream *os) { *os << c.name; }

// The five lines of a module's fields as stored, in the order of the reads.
std::string stored(const std::string &module, const std::vector<std::string> &values) {
  const char *suffixes[] = {"ConfigurationApply", "LogLevel", "LogToConsole", "LogToFile",
                            "LogFileName"};
  std::string lines;
  for (std::size_t i = 0; i < 5; ++i) {
    lines += "tavLogCfg[0]." + module + suffixes[i] + " " + values.at(i) + "\n";
  }
  return lines;
}

const std::string kTrue = "bool true", kFalse = "bool false", kInfo = "enum \"LOG_INFO\"",
                  kNoName = "ascii \"\"", kMissing = "missing";

std::string applies(const std::string &module, const std::string &exec, const char *entry) {
  return "set_log_level(true, \"" + module + "\", \"" + exec + "\") applies module " + entry +
         ":\n";
}
std::string changes_nothing(const std::string &module) {
  return "set_log_level(true, \"" + module + "\", \"<exec>\") changes nothing: " + module +
         "ConfigurationApply reads as false\n";
}
const std::string kTelv = applies("Telv", "<exec>", "Telv");
const std::string kInfoConsoleOnly =
    "  threshold 2 (LOG_INFO)\n  console on\n  file off\n  file name none\n";

std::string fails(const std::string &field, const std::string &error, const std::string &effect) {
  return "  fails: " + field + ": " + error + "; " + effect + "\n";
}
const std::string kNoSuchItem = "QZ_NOSUCH_ITEM: no such field in the configuration store";
const std::string kWrongType = "QZ_WRONG_TYPE: the field has another type";
const std::string kTooLong = "QZ_TOO_LONG: the value does not fit in the buffer";
const std::string kEncoding = "QZ_ENCODING: the value holds bytes outside printable ASCII";

// 39 and 31 characters with the scratch folder's 13.
const std::string kName39 = "DIR/telv-name-of-39-chars.log";
const std::string kName31 = "DIR/telv-31-chars.log";

std::vector<LogCase> log_cases() {
  return {
      {"seeded_defaults",
       {},
       "Telv",
       "",
       stored("Telv", {kTrue, kInfo, kTrue, kFalse, kNoName}) + kTelv + kInfoConsoleOnly,
       0,
       0},
      {"field_of_a_misspelt_module_is_not_read",
       {{"TelvdLogLevel", FieldType::Enum, "LOG_DEBUG"}},
       "Telv",
       "",
       stored("Telv", {kTrue, kInfo, kTrue, kFalse, kNoName}) + kTelv + kInfoConsoleOnly,
       0,
       1},
      {"level_stored_as_ascii",
       {{"TelvLogLevel", FieldType::Ascii, "LOG_DEBUG"}},
       "Telv",
       "",
       stored("Telv", {kTrue, "ascii \"LOG_DEBUG\"", kTrue, kFalse, kNoName}) + kTelv +
           "  threshold unchanged (no level text)\n  console on\n  file off\n  file name none\n" +
           fails("TelvLogLevel", kWrongType, "reads as empty: threshold unchanged"),
       1,
       1},
      {"file_name_too_long",
       {{"TelvLogToFile", FieldType::Bool, "true"}, {"TelvLogFileName", FieldType::Ascii, kName39}},
       "Telv",
       "telvd",
       stored("Telv", {kTrue, kInfo, kTrue, kTrue, "ascii \"" + kName39 + "\""}) +
           applies("Telv", "telvd", "Telv") +
           "  threshold 2 (LOG_INFO)\n  console on\n  file on\n"
           "  file name \"/tmp/telvd.log\" (default)\n" +
           fails("TelvLogFileName", kTooLong, "reads as empty: default name"),
       1,
       1},
      {"file_switch_removed_with_the_console_off",
       {{"TelvLogToConsole", FieldType::Bool, "false"}, removed("TelvLogToFile")},
       "Telv",
       "",
       stored("Telv", {kTrue, kInfo, kFalse, kMissing, kNoName}) + kTelv +
           "  threshold 2 (LOG_INFO)\n  console off\n  file off\n  file name none\n" +
           fails("TelvLogToFile", kNoSuchItem, "reads as false: file off"),
       1,
       1},
      {"switch_stored_as_text",
       {{"TelvLogToConsole", FieldType::Ascii, "true"}},
       "Telv",
       "",
       stored("Telv", {kTrue, kInfo, "ascii \"true\"", kFalse, kNoName}) + kTelv +
           "  threshold 2 (LOG_INFO)\n  console off\n  file off\n  file name none\n" +
           fails("TelvLogToConsole", kWrongType, "reads as false: console off"),
       1,
       1},
      {"level_keyword_with_more_characters",
       {{"TelvLogLevel", FieldType::Enum, "LOG_DEBUGX"}},
       "Telv",
       "",
       stored("Telv", {kTrue, "enum \"LOG_DEBUGX\"", kTrue, kFalse, kNoName}) + kTelv +
           "  threshold 1 (\"LOG_DEBUGX\" begins with LOG_DEBUG)\n  console on\n  file off\n"
           "  file name none\n",
       0,
       0},
      {"level_with_no_keyword",
       {{"TelvLogLevel", FieldType::Enum, "LOG_VERBOSE"}},
       "Telv",
       "",
       stored("Telv", {kTrue, "enum \"LOG_VERBOSE\"", kTrue, kFalse, kNoName}) + kTelv +
           "  threshold unchanged (\"LOG_VERBOSE\" is no keyword)\n  console on\n  file off\n"
           "  file name none\n",
       0,
       0},
      {"level_one_byte_too_long",
       {{"TelvLogLevel", FieldType::Enum, "LOG_WARNING_1234"}},
       "Telv",
       "",
       stored("Telv", {kTrue, "enum \"LOG_WARNING_1234\"", kTrue, kFalse, kNoName}) + kTelv +
           "  threshold unchanged (no level text)\n  console on\n  file off\n  file name none\n" +
           fails("TelvLogLevel", kTooLong, "reads as empty: threshold unchanged"),
       1,
       1},
      {"level_that_just_fits",
       {{"TelvLogLevel", FieldType::Enum, "LOG_WARNING_123"}},
       "Telv",
       "",
       stored("Telv", {kTrue, "enum \"LOG_WARNING_123\"", kTrue, kFalse, kNoName}) + kTelv +
           "  threshold 3 (\"LOG_WARNING_123\" begins with LOG_WARNING)\n  console on\n"
           "  file off\n  file name none\n",
       0,
       0},
      {"silent_reads_no_other_field",
       {{"TelvLogLevel", FieldType::Enum, "LOG_SILENT"},
        removed("TelvLogToConsole"),
        {"TelvLogToFile", FieldType::Ascii, "yes"}},
       "Telv",
       "",
       stored("Telv", {kTrue, "enum \"LOG_SILENT\"", kMissing, "ascii \"yes\"", kNoName}) + kTelv +
           "  threshold 5 (LOG_SILENT)\n  console off\n  file off\n  file name none\n",
       0,
       0},
      {"apply_flag_false",
       {{"TelvConfigurationApply", FieldType::Bool, "false"},
        {"TelvLogLevel", FieldType::Enum, "LOG_DEBUG"}},
       "Telv",
       "",
       stored("Telv", {kFalse, "enum \"LOG_DEBUG\"", kTrue, kFalse, kNoName}) +
           changes_nothing("Telv"),
       0,
       0},
      {"apply_flag_removed",
       {removed("TelvConfigurationApply")},
       "Telv",
       "",
       stored("Telv", {kMissing, kInfo, kTrue, kFalse, kNoName}) + changes_nothing("Telv") +
           fails("TelvConfigurationApply", kNoSuchItem, "reads as false: nothing applied"),
       1,
       1},
      {"every_read_after_the_flag_fails",
       {removed("TelvLogLevel"), removed("TelvLogToConsole"), removed("TelvLogToFile"),
        removed("TelvLogFileName")},
       "Telv",
       "",
       stored("Telv", {kTrue, kMissing, kMissing, kMissing, kMissing}) + kTelv +
           "  threshold unchanged (no level text)\n  console off\n  file off\n"
           "  file name none\n" +
           fails("TelvLogLevel", kNoSuchItem, "reads as empty: threshold unchanged") +
           fails("TelvLogToConsole", kNoSuchItem, "reads as false: console off") +
           fails("TelvLogToFile", kNoSuchItem, "reads as false: file off"),
       1,
       1},
      {"default_name_cut_to_31_characters",
       {{"TelvLogToFile", FieldType::Bool, "true"}},
       "Telv",
       "a-very-long-executable-name",
       stored("Telv", {kTrue, kInfo, kTrue, kTrue, kNoName}) +
           applies("Telv", "a-very-long-executable-name", "Telv") +
           "  threshold 2 (LOG_INFO)\n  console on\n  file on\n"
           "  file name \"/tmp/a-very-long-executable-nam\" (default)\n",
       0,
       0},
      {"name_of_31_characters",
       {{"TelvLogToFile", FieldType::Bool, "true"}, {"TelvLogFileName", FieldType::Ascii, kName31}},
       "Telv",
       "",
       stored("Telv", {kTrue, kInfo, kTrue, kTrue, "ascii \"" + kName31 + "\""}) + kTelv +
           "  threshold 2 (LOG_INFO)\n  console on\n  file on\n  file name \"" + kName31 + "\"\n",
       0,
       0},
      {"name_with_a_control_byte",
       {{"TelvLogToFile", FieldType::Bool, "true"},
        {"TelvLogFileName", FieldType::Ascii, "DIR/a\x1f.log"}},
       "Telv",
       "telvd",
       stored("Telv", {kTrue, kInfo, kTrue, kTrue, "ascii \"DIR/a\\x1F.log\""}) +
           applies("Telv", "telvd", "Telv") +
           "  threshold 2 (LOG_INFO)\n  console on\n  file on\n"
           "  file name \"/tmp/telvd.log\" (default)\n" +
           fails("TelvLogFileName", kEncoding, "reads as empty: default name"),
       1,
       1},
      {"file_off_leaves_the_name_unread",
       {{"TelvLogFileName", FieldType::Ascii, kName39}},
       "Telv",
       "",
       stored("Telv", {kTrue, kInfo, kTrue, kFalse, "ascii \"" + kName39 + "\""}) + kTelv +
           kInfoConsoleOnly,
       0,
       0},
      {"start_of_a_module_name",
       {{"HexConfigurationApply", FieldType::Bool, "true"},
        {"HexLogLevel", FieldType::Enum, "LOG_WARNING"},
        {"HexLogToConsole", FieldType::Bool, "false"},
        {"HexLogToFile", FieldType::Bool, "true"},
        {"HexLogFileName", FieldType::Ascii, "DIR/hex.log"}},
       "Hex",
       "",
       stored("Hex", {kTrue, "enum \"LOG_WARNING\"", kFalse, kTrue, "ascii \"DIR/hex.log\""}) +
           applies("Hex", "<exec>", "Hextoll") +
           "  threshold 3 (LOG_WARNING)\n  console off\n  file on\n  file name \"DIR/hex.log\"\n",
       0,
       0},
      {"empty_module_name",
       {{"ConfigurationApply", FieldType::Bool, "true"},
        {"LogLevel", FieldType::Enum, "LOG_ERROR"},
        {"LogToConsole", FieldType::Bool, "false"},
        {"LogToFile", FieldType::Bool, "false"}},
       "",
       "",
       stored("", {kTrue, "enum \"LOG_ERROR\"", kFalse, kFalse, kMissing}) +
           applies("", "<exec>", "Mov") +
           "  threshold 4 (LOG_ERROR)\n  console off\n  file off\n  file name none\n",
       0,
       0},
  };
}

void replace_all(std::string *text, const std::string &from, const std::string &to) {
  for (std::size_t at = text->find(from); at != std::string::npos;
       at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
  }
}

class QzcfgLogTest : public QzcfgTest, public ::testing::WithParamInterface<LogCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(qzadmin::create_store(store_), "");
    ASSERT_EQ(logschema::seed_log_defaults(store_), "");
    for (const Change &c : GetParam().changes) {
      if (c.remove) {
        ASSERT_EQ(qzadmin::unset_field(store_, "tavLogCfg", 0, c.field), "");
      } else {
        ASSERT_EQ(qzadmin::set_field(store_, "tavLogCfg", 0, c.field, c.type, in_dir(c.value)), "");
      }
    }
  }
  std::string in_dir(std::string text) const {
    replace_all(&text, "DIR", dir_.path());
    return text;
  }
  Args with_exec(Args args) const {
    if (!GetParam().exec.empty()) args.insert(args.end(), {"--exec", GetParam().exec});
    return args;
  }
};

TEST_P(QzcfgLogTest, ReportAndStatus) {
  const LogCase &c = GetParam();
  const dyntest::ProgramResult r = qzcfg(with_exec({"log", c.module}));
  EXPECT_EQ(r.out, in_dir(c.report));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, c.status);
}

TEST_P(QzcfgLogTest, CheckIncludesTheReport) {
  const LogCase &c = GetParam();
  const dyntest::ProgramResult r = qzcfg(with_exec({"check", "-v"}));
  EXPECT_NE(r.out.find(in_dir(c.report)), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, c.check_status);
}

// The four settings a report predicts, printed as apply_and_print prints
// them, for settings that start as initial_level, off, off and empty.
std::string predicted_settings(const std::string &report, int initial_level) {
  int level = initial_level;
  bool console = false, file = false;
  std::string name;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    auto value_of = [&line](const std::string &prefix, std::string *value) {
      if (line.compare(0, prefix.size(), prefix) != 0) return false;
      *value = line.substr(prefix.size());
      return true;
    };
    std::string value;
    if (line.find(") changes nothing: ") != std::string::npos) break;
    if (value_of("  threshold ", &value) && value.rfind("unchanged", 0) != 0) {
      level = std::stoi(value);
    } else if (value_of("  console ", &value)) {
      console = value == "on";
    } else if (value_of("  file name ", &value)) {
      // "none", or the name in double quotes, " (default)" after it.
      name = value == "none" ? "" : value.substr(1, value.rfind('"') - 1);
    } else if (value_of("  file ", &value)) {
      file = value == "on";
    }
  }
  return "level " + std::to_string(level) + " console " + (console ? "1" : "0") + " file " +
         (file ? "1" : "0") + " name " + name + "\n";
}

TEST_P(QzcfgLogTest, PredictionIsWhatAProcessApplies) {
  const LogCase &c = GetParam();
  // A threshold no message reaches, so the process writes no log line.
  const int initial_level = 9;
  const dyntest::ProgramResult report = qzcfg(with_exec({"log", c.module}));
  ASSERT_EQ(report.err, "");
  const dyntest::ProgramResult process = dyntest::run_program(
      APPLY_AND_PRINT_PATH,
      {c.module, c.exec.empty() ? "<exec>" : c.exec, std::to_string(initial_level)},
      {"QZ_STORE=" + store_});
  ASSERT_EQ(process.status, 0) << process.err;
  EXPECT_EQ(process.out, predicted_settings(report.out, initial_level)) << report.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, QzcfgLogTest, ::testing::ValuesIn(log_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(QzcfgTest, CheckReportsEachModuleWithAFieldThenEveryFieldOfNoModule) {
  ASSERT_EQ(qzadmin::create_store(store_), "");
  std::vector<qzadmin::Field> fields = {
      logschema::log_field("Telv", logschema::kApplyField, "true"),
      logschema::log_field("Telv", logschema::kLevelField, "LOG_ERROR"),
      logschema::log_field("Telv", logschema::kConsoleField, "false"),
      logschema::log_field("Telv", logschema::kFileField, "true"),
      logschema::log_field("Telv", logschema::kFileNameField, ""),
      logschema::log_field("Hex", logschema::kLevelField, "LOG_DEBUG"),
      logschema::log_field("Telvd", logschema::kLevelField, "LOG_DEBUG"),
      logschema::log_field("telv", logschema::kLevelField, "LOG_DEBUG"),
      {"tavLogCfg", 1, "TelvLogToFile", FieldType::Bool, "true"},
      {"other", 0, "TelvdLogLevel", FieldType::Enum, "LOG_DEBUG"},
  };
  ASSERT_EQ(qzadmin::set_fields(store_, fields), "");
  const dyntest::ProgramResult r = qzcfg({"check", "-v", "--exec", "telvd"});
  EXPECT_EQ(r.out,
            "check: 9 problems in 2 modules (9 fields)\n\n" +
                stored("Telv", {kTrue, "enum \"LOG_ERROR\"", kFalse, kTrue, kNoName}) +
                applies("Telv", "telvd", "Telv") +
                "  threshold 4 (LOG_ERROR)\n  console off\n  file on\n"
                "  file name \"/tmp/telvd.log\" (default)\n"
                "\n" +
                stored("Hex", {kMissing, "enum \"LOG_DEBUG\"", kMissing, kMissing, kMissing}) +
                "set_log_level(true, \"Hex\", \"telvd\") changes nothing: HexConfigurationApply "
                "reads as false\n" +
                fails("HexConfigurationApply", kNoSuchItem, "reads as false: nothing applied") +
                "\n" + missing_modules({"Mov", "Kel", "Pir", "Nork", "Ji"}) +
                "belongs to no module: tavLogCfg[0].TelvdLogLevel enum \"LOG_DEBUG\"\n"
                "belongs to no module: tavLogCfg[0].telvLogLevel enum \"LOG_DEBUG\"\n"
                "belongs to no module: tavLogCfg[1].TelvLogToFile bool true\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);

  // Without -v: the verdict, then only the problems.
  const dyntest::ProgramResult brief = qzcfg({"check", "--exec", "telvd"});
  EXPECT_EQ(brief.out,
            "check: 9 problems in 2 modules (9 fields)\n"
            "fails: HexConfigurationApply: " +
                kNoSuchItem + "; reads as false: nothing applied\n" +
                missing_modules({"Mov", "Kel", "Pir", "Nork", "Ji"}) +
                "belongs to no module: tavLogCfg[0].TelvdLogLevel enum \"LOG_DEBUG\"\n"
                "belongs to no module: tavLogCfg[0].telvLogLevel enum \"LOG_DEBUG\"\n"
                "belongs to no module: tavLogCfg[1].TelvLogToFile bool true\n");
  EXPECT_EQ(brief.status, 1);

  // Without the faults, Telv's fields leave only the other six modules
  // missing; with theirs seeded too the store is clean.
  for (const char *field : {"HexLogLevel", "TelvdLogLevel", "telvLogLevel"}) {
    ASSERT_EQ(qzadmin::unset_field(store_, "tavLogCfg", 0, field), "");
  }
  ASSERT_EQ(qzadmin::unset_field(store_, "tavLogCfg", 1, "TelvLogToFile"), "");
  const dyntest::ProgramResult telv_only = qzcfg({"-v", "check"});
  EXPECT_EQ(telv_only.out,
            "check: 6 problems in 1 module (5 fields)\n\n" +
                stored("Telv", {kTrue, "enum \"LOG_ERROR\"", kFalse, kTrue, kNoName}) + kTelv +
                "  threshold 4 (LOG_ERROR)\n  console off\n  file on\n"
                "  file name \"/tmp/<exec>.log\" (default)\n\n" +
                missing_modules({"Mov", "Kel", "Pir", "Nork", "Hextoll", "Ji"}));
  EXPECT_EQ(telv_only.status, 1);
  std::vector<qzadmin::Field> others;
  for (const char *module : {"Mov", "Kel", "Pir", "Nork", "Hext", "Ji"}) {
    for (const logschema::Field *f : logschema::kModuleFields)
      others.push_back(logschema::log_field(module, *f,
                                            f == &logschema::kLevelField      ? "LOG_INFO"
                                            : f == &logschema::kFileNameField ? ""
                                                                              : "true"));
  }
  ASSERT_EQ(qzadmin::set_fields(store_, others), "");
  expect_ok(qzcfg({"check"}), "check: no problems in 7 modules (35 fields)\n");
}

TEST_F(QzcfgTest, CheckOfSeededAndEmptyStores) {
  expect_ok(qzcfg({"create"}), "");
  // No process can use an empty store: each module is missing.
  const dyntest::ProgramResult empty = qzcfg({"check"});
  EXPECT_EQ(empty.out,
            "check: 7 problems in 0 modules (0 fields)\n" + missing_modules(kAllModules));
  EXPECT_EQ(empty.status, 1);
  expect_ok(qzcfg({"init"}), "");
  expect_ok(qzcfg({"check"}), "check: no problems in 7 modules (35 fields)\n");
  const dyntest::ProgramResult r = qzcfg({"check", "-v"});
  EXPECT_EQ(r.status, 0) << r.out;
  std::string modules;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const std::string applies = "\") applies module ";
    const std::size_t at = line.find(applies);
    if (at != std::string::npos) modules += line.substr(at + applies.size());
    EXPECT_EQ(line.find("fails"), std::string::npos) << line;
  }
  EXPECT_EQ(modules, "Mov:Kel:Pir:Nork:Telv:Hextoll:Ji:");
}

TEST_F(QzcfgTest, LogAndCheckOfAMissingStore) {
  for (const Args &args : {Args{"log", "Telv"}, Args{"check"}}) {
    const dyntest::ProgramResult r = qzcfg(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_EQ(r.err,
              "qzcfg: no store at " + store_ + " (file does not exist; qzcfg init creates it)\n")
        << args[0];
  }
}

}  // namespace
}  // namespace qztest
