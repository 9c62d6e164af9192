// SPDX-License-Identifier: MIT
// qzcfg run as a user runs it: the real binary on real store files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "hidden_store.h"
#include "log_store_fields.h"
#include "qzapi.h"
#include "qzcfg_fixture.h"
#include "store_admin.h"

namespace qztest {
namespace {

// Every printable ASCII byte, 0x20 to 0x7E.
const std::string kPrintableAscii = [] {
  std::string bytes;
  for (char c = 0x20; c <= 0x7E; ++c) bytes += c;
  return bytes;
}();

TEST_F(QzcfgTest, HelpPrintsUsageAndSucceeds) {
  for (const char *flag : {"--help", "-h"}) {
    const dyntest::ProgramResult r = qzcfg_plain({flag}, {});
    EXPECT_EQ(r.status, 0) << flag;
    EXPECT_EQ(r.out.rfind("Usage: qzcfg [OPTION ...] COMMAND [ARGUMENT ...]\n", 0), 0u) << r.out;
    for (const char *word :
         {"create", "init", "get TABLE INDEX FIELD", "set TABLE INDEX FIELD TYPE VALUE",
          "unset TABLE INDEX FIELD", "list [TABLE]", "log MODULE [--exec NAME]",
          "log MODULE SETTING VALUE", "check [--exec NAME] [-v]", "--json", "QZ_STORE",
          "LOG_WARNING", "Exit status"}) {
      EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(QzcfgTest, VersionPrintsTheProjectVersion) {
  expect_ok(qzcfg_plain({"--version"}, {}), "qzcfg " QZCFG_EXPECTED_VERSION "\n");
  expect_ok(qzcfg({"--version", "list"}), "qzcfg " QZCFG_EXPECTED_VERSION "\n");
}

TEST_F(QzcfgTest, InitCreatesStoreWithLogDefaults) {
  expect_ok(qzcfg({"init"}), "");
  const dyntest::ProgramResult r = qzcfg({"list"});
  EXPECT_EQ(r.status, 0);
  std::istringstream lines(r.out);
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  ASSERT_EQ(all.size(), 35u);
  EXPECT_EQ(all[0], "tavLogCfg[0].HextollConfigurationApply bool true");
  EXPECT_EQ(all[1], "tavLogCfg[0].HextollLogFileName ascii \"\"");
  EXPECT_EQ(all[2], "tavLogCfg[0].HextollLogLevel enum \"LOG_INFO\"");
  EXPECT_EQ(all[3], "tavLogCfg[0].HextollLogToConsole bool true");
  EXPECT_EQ(all[4], "tavLogCfg[0].HextollLogToFile bool false");
  EXPECT_EQ(all[34], "tavLogCfg[0].TelvLogToFile bool false");
  // The client library reads what the tool wrote.
  Handle h = open_store(store_);
  ASSERT_NE(h, nullptr);
  char level[16];
  EXPECT_EQ(qz_get_enum(h.get(), "tavLogCfg", 0, "TelvLogLevel", level, sizeof level), QZ_OK);
  EXPECT_STREQ(level, "LOG_INFO");
}

TEST_F(QzcfgTest, InitOnExistingStoreResetsLoggingFieldsOnly) {
  expect_ok(qzcfg({"init"}), "");
  expect_ok(qzcfg({"set", "tavLogCfg", "0", "MovLogLevel", "enum", "LOG_DEBUG"}), "");
  expect_ok(qzcfg({"set", "other", "1", "Name", "ascii", "kept"}), "");
  expect_ok(qzcfg({"init"}), "");
  expect_ok(qzcfg({"get", "tavLogCfg", "0", "MovLogLevel"}), "LOG_INFO\n");
  expect_ok(qzcfg({"get", "other", "1", "Name"}), "kept\n");
}

TEST_F(QzcfgTest, SetThenGetEachType) {
  expect_ok(qzcfg({"create"}), "");
  struct Case {
    Args set;
    std::string printed;
  };
  const std::vector<Case> cases = {
      {{"t", "0", "B", "bool", "on"}, "true\n"},
      {{"t", "0", "B", "bool", "0"}, "false\n"},
      {{"t", "0", "B", "bool", "true"}, "true\n"},
      {{"t", "0", "JiLogLevel", "enum", "LOG_SILENT"}, "LOG_SILENT\n"},
      {{"t", "0", "Mode", "enum", "FAST"}, "FAST\n"},
      {{"t", "7", "File", "ascii", "/var/log/a b.log"}, "/var/log/a b.log\n"},
      // A value that begins with '-' goes after --.
      {{"t", "7", "File", "ascii", "--", "-starts-with-dash"}, "-starts-with-dash\n"},
      {{"t", "7", "File", "ascii", ""}, "\n"},
      // The first and the last printable byte.
      {{"t", "7", "File", "ascii", " ~"}, " ~\n"},
      {{"t", "0", "Mode", "enum", "~ "}, "~ \n"},
  };
  for (const Case &c : cases) {
    Args set = {"set"};
    set.insert(set.end(), c.set.begin(), c.set.end());
    expect_ok(qzcfg(set), "");
    expect_ok(qzcfg({"get", c.set[0], c.set[1], c.set[2]}), c.printed);
  }
}

TEST_F(QzcfgTest, LogSettingsWriteTheModulesFieldsWithTheirTypes) {
  ASSERT_EQ(qzadmin::create_store(store_), "");
  ASSERT_EQ(qzadmin::set_field(store_, "tavLogCfg", 0, "TelvLogFileName", qzadmin::FieldType::Ascii,
                               "/tmp/old.log"),
            "");
  expect_ok(qzcfg({"log", "Telv", "level", "LOG_DEBUG", "console", "off", "file", "on", "apply",
                   "off", "name", "/tmp/0123456789012345678901.log"}),
            "");
  // The module name as given: "Hex" selects Hextoll, its fields begin with Hex.
  expect_ok(qzcfg({"log", "Hex", "name", "default", "console", "on"}), "");
  expect_ok(qzcfg({"log", "Telv", "name", "default"}), "");
  expect_ok(qzcfg({"list"}),
            "tavLogCfg[0].HexLogFileName ascii \"\"\n"
            "tavLogCfg[0].HexLogToConsole bool true\n"
            "tavLogCfg[0].TelvConfigurationApply bool false\n"
            "tavLogCfg[0].TelvLogFileName ascii \"\"\n"
            "tavLogCfg[0].TelvLogLevel enum \"LOG_DEBUG\"\n"
            "tavLogCfg[0].TelvLogToConsole bool false\n"
            "tavLogCfg[0].TelvLogToFile bool true\n");
  const dyntest::ProgramResult missing =
      qzcfg_plain({"--store", dir_.file("none.db"), "log", "Telv", "file", "on"}, {"QZ_STORE"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "qzcfg: no store at " + dir_.file("none.db") +
                             " (file does not exist; qzcfg init creates it)\n");
}

TEST_F(QzcfgTest, OptionsStandBeforeAndAfterTheCommandAndDoubleDashEndsThem) {
  const Args env = {"QZ_STORE"};
  const std::string at = "--store=" + store_;
  expect_ok(qzcfg_plain({"init", "--store", store_}, env), "");
  expect_ok(qzcfg_plain({"log", "Telv", "level", "LOG_DEBUG", "--store", store_}, env), "");
  expect_ok(qzcfg_plain({"get", "tavLogCfg", at, "0", "TelvLogLevel"}, env), "LOG_DEBUG\n");
  expect_ok(qzcfg_plain({"set", "other", "0", "Note", "ascii", at, "--", "-x --store y"}, env), "");
  expect_ok(qzcfg_plain({at, "get", "--", "other", "0", "Note"}, env), "-x --store y\n");
  expect_ok(qzcfg_plain({"log", "Telv", "--store", store_, "--exec", "telvd", "--json"}, env),
            qzcfg({"--json", "--exec=telvd", "log", "Telv"}).out);
}

TEST_F(QzcfgTest, KeywordsAndSwitchesAreTakenInAnyCase) {
  expect_ok(qzcfg({"init"}), "");
  expect_ok(qzcfg({"log", "Telv", "LEVEL", "log_Debug", "console", "OFF", "File", "On", "apply",
                   "oN", "name", dir_.file("telv.log")}),
            "");
  expect_ok(qzcfg({"set", "tavLogCfg", "0", "MovLogLevel", "enum", "Log_Warning"}), "");
  expect_ok(qzcfg({"set", "tavLogCfg", "0", "MovLogToFile", "bool", "TRUE"}), "");
  for (const auto &[field, value] :
       std::vector<std::pair<std::string, std::string>>{{"TelvLogLevel", "LOG_DEBUG"},
                                                        {"TelvLogToConsole", "false"},
                                                        {"TelvLogToFile", "true"},
                                                        {"TelvConfigurationApply", "true"},
                                                        {"MovLogLevel", "LOG_WARNING"},
                                                        {"MovLogToFile", "true"}}) {
    expect_ok(qzcfg({"get", "tavLogCfg", "0", field}), value + "\n");
  }
  // With --force a level field keeps the text as given.
  expect_ok(qzcfg({"--force", "set", "tavLogCfg", "0", "JiLogLevel", "enum", "log_debug"}), "");
  expect_ok(qzcfg({"get", "tavLogCfg", "0", "JiLogLevel"}), "log_debug\n");
}

TEST_F(QzcfgTest, ForceWritesARelativeNameAndOneInAMissingFolder) {
  expect_ok(qzcfg({"init"}), "");
  expect_ok(qzcfg({"--force", "log", "Telv", "name", "telv.log"}), "");
  expect_ok(qzcfg({"get", "tavLogCfg", "0", "TelvLogFileName"}), "telv.log\n");
  expect_ok(qzcfg({"log", "Telv", "name", "/nonexistent-folder/t.log", "--force"}), "");
  expect_ok(qzcfg({"get", "tavLogCfg", "0", "TelvLogFileName"}), "/nonexistent-folder/t.log\n");
  expect_ok(qzcfg({"log", "Telv", "name", "/t.log"}), "");
}

// A log file name's folder must be a folder: a regular file, a link to one
// or a device in its place is refused as a missing folder is (a process
// could open no file there), unless forced; a link to a folder is a folder.
TEST_F(QzcfgTest, LogRefusesANameWhoseFolderIsNoFolder) {
  expect_ok(qzcfg({"init"}), "");
  const std::string plain = dir_.file("plain");
  write_file(plain, "");
  ASSERT_EQ(::symlink(plain.c_str(), dir_.file("to-plain").c_str()), 0);
  ASSERT_EQ(::mkdir(dir_.file("d").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(dir_.file("d").c_str(), dir_.file("to-d").c_str()), 0);
  struct Case {
    std::string folder;
    bool refused;
  };
  const Case cases[] = {
      {plain, true},
      {dir_.file("to-plain"), true},
      {"/dev/null", true},
      {dir_.file("to-d"), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string name = c.folder + "/t.log";
    ASSERT_LE(name.size(), 31u);
    expect_ok(qzcfg({"log", "Telv", "name", "default"}), "");
    const dyntest::ProgramResult r = qzcfg({"log", "Telv", "name", name});
    if (!c.refused) {
      expect_ok(r, "");
      expect_ok(qzcfg({"get", "tavLogCfg", "0", "TelvLogFileName"}), name + "\n");
      continue;
    }
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "qzcfg: log: no folder " + c.folder + " for name '" + name +
                         "': a process would print \"Failed to open the log file\" for every "
                         "message; create it first (or --force) (see qzcfg --help)\n");
    expect_ok(qzcfg({"get", "tavLogCfg", "0", "TelvLogFileName"}), "\n");
    expect_ok(qzcfg({"--force", "log", "Telv", "name", name}), "");
    expect_ok(qzcfg({"get", "tavLogCfg", "0", "TelvLogFileName"}), name + "\n");
  }
}

TEST_F(QzcfgTest, JsonOfListGetLogAndCheck) {
  ASSERT_EQ(qzadmin::create_store(store_), "");
  ASSERT_EQ(qzadmin::set_fields(
                store_, {{"t", 0, "b", qzadmin::FieldType::Bool, "true"},
                         {"t", 1, "s", qzadmin::FieldType::Ascii, std::string(" \"q\" \\ \x01 ")},
                         logschema::log_field("Ji", logschema::kLevelField, "LOG_ERROR")}),
            "");
  const std::string b = R"({"table":"t","index":0,"field":"b","type":"bool","value":true})";
  const std::string s =
      R"({"table":"t","index":1,"field":"s","type":"ascii","value":" \"q\" \\ \u0001 "})";
  const std::string level =
      R"({"table":"tavLogCfg","index":0,"field":"JiLogLevel","type":"enum","value":"LOG_ERROR"})";
  expect_ok(qzcfg({"list", "t", "--json"}), "[" + b + "," + s + "]\n");
  expect_ok(qzcfg({"list", "t"}), "t[0].b bool true\nt[1].s ascii \" \\\"q\\\" \\\\ \\x01 \"\n");
  expect_ok(qzcfg({"--json", "get", "t", "1", "s"}), s + "\n");
  const auto missing = [](const char *field) {
    return std::string(R"({"table":"tavLogCfg","index":0,"field":")") + field +
           R"(","type":null,"value":null})";
  };
  const std::string report =
      R"({"module":"Ji","exec":"jid","fields":[)" + missing("JiConfigurationApply") + "," + level +
      "," + missing("JiLogToConsole") + "," + missing("JiLogToFile") + "," +
      missing("JiLogFileName") +
      R"(],"applies":false,"fails":[{"field":"JiConfigurationApply","error":"QZ_NOSUCH_ITEM: no such field in the configuration store","effect":"reads as false: nothing applied"}]})";
  const dyntest::ProgramResult log = qzcfg({"log", "Ji", "--exec", "jid", "--json"});
  EXPECT_EQ(log.out, report + "\n");
  EXPECT_EQ(log.status, 1);
  const dyntest::ProgramResult check = qzcfg({"check", "--exec", "jid", "--json"});
  EXPECT_EQ(check.out, R"({"problems":7,"places":[],"modules":[)" + report +
                           R"(],"missing_modules":["Mov","Kel","Pir","Nork","Telv","Hextoll"],)"
                           R"("system_file_names":[],"strays":[]})" +
                           "\n");
  EXPECT_EQ(check.status, 1);
}

// --json writes each stored byte outside printable ASCII (0x20 to 0x7E) as
// \u00NN, in upper-case hex, and escapes '"' and '\': the output is JSON
// whatever the store holds, and holds no byte outside printable ASCII but
// its newline.
TEST_F(QzcfgTest, JsonEscapesEveryByteOutsidePrintableAscii) {
  ASSERT_EQ(qzadmin::create_store(store_), "");
  ASSERT_EQ(logschema::seed_log_defaults(store_), "");
  struct Case {
    const char *what;
    qzadmin::FieldType type;
    std::string stored;
    std::string json;  // empty: every byte, looked at byte by byte
  };
  std::string every_byte;
  for (int c = 0; c < 256; ++c) every_byte += static_cast<char>(c);
  const Case cases[] = {
      {"the edges of printable ASCII", qzadmin::FieldType::Ascii, "\x1f ~\x7f",
       R"("\u001F ~\u007F")"},
      {"the high bytes' edges", qzadmin::FieldType::Ascii, "\x80\xff", R"("\u0080\u00FF")"},
      {"UTF-8 in an enum", qzadmin::FieldType::Enum, "caf\xc3\xa9", R"("caf\u00C3\u00A9")"},
      {"NUL, quote and backslash", qzadmin::FieldType::Ascii, std::string("\0\"\\", 3),
       R"("\u0000\"\\")"},
      {"every byte", qzadmin::FieldType::Ascii, every_byte, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(qzadmin::set_field(store_, "t", 0, "v", c.type, c.stored), "");
    const dyntest::ProgramResult get = qzcfg({"--json", "get", "t", "0", "v"});
    const dyntest::ProgramResult list = qzcfg({"list", "t", "--json"});
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(list.status, 0) << list.err;
    for (const std::string &out : {get.out, list.out}) {
      ASSERT_FALSE(out.empty());
      EXPECT_EQ(out.find_first_not_of(kPrintableAscii), out.size() - 1) << out;
      EXPECT_EQ(out.back(), '\n');
    }
    if (c.json.empty()) continue;
    const std::string field = std::string(R"({"table":"t","index":0,"field":"v","type":")") +
                              qzadmin::type_name(c.type) + R"(","value":)" + c.json + "}";
    EXPECT_EQ(get.out, field + "\n");
    EXPECT_EQ(list.out, "[" + field + "]\n");
  }
  // A module's report too: its stored file name, as stored.
  ASSERT_EQ(qzadmin::set_field(store_, "tavLogCfg", 0, "TelvLogFileName", qzadmin::FieldType::Ascii,
                               "/tmp/\xe9\x7f.log"),
            "");
  const dyntest::ProgramResult log = qzcfg({"log", "Telv", "--json"});
  EXPECT_EQ(log.out.find_first_not_of(kPrintableAscii), log.out.size() - 1) << log.out;
  EXPECT_NE(
      log.out.find(R"("field":"TelvLogFileName","type":"ascii","value":"/tmp/\u00E9\u007F.log"})"),
      std::string::npos)
      << log.out;
}

TEST_F(QzcfgTest, ForceWritesWhatTheSchemaRulesRefuse) {
  expect_ok(qzcfg({"init"}), "");
  const std::string long_name = "/tmp/telv-with-a-very-long-name.log";
  expect_ok(qzcfg({"--force", "set", "tavLogCfg", "0", "TelvdLogLevel", "enum", "LOG_DEBUG"}), "");
  expect_ok(qzcfg({"--force", "set", "tavLogCfg", "0", "TelvLogLevel", "ascii", "LOG_DEBUG"}), "");
  expect_ok(qzcfg({"--force", "set", "tavLogCfg", "0", "TelvLogFileName", "ascii", long_name}), "");
  expect_ok(qzcfg({"--force", "set", "tavLogCfg", "0", "MovLogLevel", "enum", "LOG_DEBUGX"}), "");
  expect_ok(qzcfg({"--force", "unset", "tavLogCfg", "0", "TelvLogToFile"}), "");
  expect_ok(qzcfg({"get", "tavLogCfg", "0", "TelvLogLevel"}), "LOG_DEBUG\n");
  expect_ok(qzcfg({"get", "tavLogCfg", "0", "TelvdLogLevel"}), "LOG_DEBUG\n");
  expect_ok(qzcfg({"get", "tavLogCfg", "0", "TelvLogFileName"}), long_name + "\n");
  expect_ok(qzcfg({"get", "tavLogCfg", "0", "MovLogLevel"}), "LOG_DEBUGX\n");
  EXPECT_EQ(qzcfg({"get", "tavLogCfg", "0", "TelvLogToFile"}).status, 1);
  // A field no module reads goes without --force; the rules keep to tavLogCfg.
  expect_ok(qzcfg({"unset", "tavLogCfg", "0", "TelvdLogLevel"}), "");
  expect_ok(qzcfg({"set", "other", "0", "TelvLogLevel", "ascii", long_name}), "");
  expect_ok(qzcfg({"unset", "other", "0", "TelvLogLevel"}), "");
}

TEST_F(QzcfgTest, EmptyStoreVariableMeansTheDefaultStore) {
  const std::string hidden = dyntest::hide_file(QZTEST_DEFAULT_STORE);
  if (!hidden.empty()) GTEST_SKIP() << hidden;
  // The cause named is the first part of the path that is missing.
  const std::string store = QZTEST_DEFAULT_STORE;
  const std::string folder = store.substr(0, store.rfind('/'));
  const std::string cause =
      file_exists(folder) ? "file does not exist" : "folder " + folder + " does not exist";
  for (const Args &args : {Args{"list"}, Args{"log", "Telv"}, Args{"check"}}) {
    const dyntest::ProgramResult r = qzcfg_plain(args, {"QZ_STORE="});
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err, "qzcfg: no store at " + store + " (" + cause + "; qzcfg init creates it)\n")
        << args[0];
    EXPECT_EQ(r.out, "") << args[0];
  }
}

TEST_F(QzcfgTest, ListOrdersFieldsAndFiltersByTable) {
  expect_ok(qzcfg({"create"}), "");
  expect_ok(qzcfg({"list"}), "");
  expect_ok(qzcfg({"set", "b", "0", "x", "bool", "1"}), "");
  expect_ok(qzcfg({"set", "a", "10", "y", "enum", "E"}), "");
  expect_ok(qzcfg({"set", "a", "2", "z", "ascii", "s t"}), "");
  expect_ok(qzcfg({"list"}), "a[2].z ascii \"s t\"\na[10].y enum \"E\"\nb[0].x bool true\n");
  expect_ok(qzcfg({"list", "b"}), "b[0].x bool true\n");
  expect_ok(qzcfg({"list", "none"}), "");
}

TEST_F(QzcfgTest, UnsetRemovesAField) {
  expect_ok(qzcfg({"create"}), "");
  expect_ok(qzcfg({"set", "t", "0", "f", "ascii", "x"}), "");
  expect_ok(qzcfg({"unset", "t", "0", "f"}), "");
  const dyntest::ProgramResult r = qzcfg({"get", "t", "0", "f"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qzcfg: no field t[0].f in store " + store_ + "\n");
}

TEST_F(QzcfgTest, StoredBytesOutsidePrintableAsciiAreEscaped) {
  ASSERT_EQ(qzadmin::create_store(store_), "");
  ASSERT_EQ(qzadmin::set_field(store_, "t", 0, "raw", qzadmin::FieldType::Ascii,
                               std::string("a\0b\n\xff", 5)),
            "");
  expect_ok(qzcfg({"get", "t", "0", "raw"}), "a\\x00b\\x0A\\xFF\n");
  expect_ok(qzcfg({"list"}), "t[0].raw ascii \"a\\x00b\\x0A\\xFF\"\n");
}

TEST_F(QzcfgTest, StoreComesFromOptionThenEnvironment) {
  const std::string other = dir_.file("other.db");
  ASSERT_EQ(qzadmin::create_store(store_), "");
  ASSERT_EQ(qzadmin::create_store(other), "");
  ASSERT_EQ(qzadmin::set_field(store_, "t", 0, "n", qzadmin::FieldType::Ascii, "main"), "");
  ASSERT_EQ(qzadmin::set_field(other, "t", 0, "n", qzadmin::FieldType::Ascii, "other"), "");
  expect_ok(qzcfg_plain({"get", "t", "0", "n"}, {"QZ_STORE=" + store_}), "main\n");
  expect_ok(qzcfg_plain({"--store", other, "get", "t", "0", "n"}, {"QZ_STORE=" + store_}),
            "other\n");
  expect_ok(qzcfg_plain({"--store=" + other, "get", "t", "0", "n"}, {}), "other\n");
}

struct BadCase {
  const char *name;
  Args args;  // after --store STORE
  int status;
  std::string err;  // STORE stands for the store's path
};

void PrintTo(const BadCase &c, std::ostream *os) { *os << c.name; }

std::vector<BadCase> bad_cases() {
  const std::string help = " (see qzcfg --help)\n";
  const std::string keywords =
      ": use LOG_SILENT, LOG_DEBUG, LOG_INFO, LOG_WARNING or LOG_ERROR" + help;
  const std::string not_printable = " is not printable ASCII (0x20..0x7E)" + help;
  const std::string no_module =
      " belongs to no module: no process reads it; --force writes it anyway" + help;
  return {
      {"unknown_command", {"frobnicate"}, 2, "qzcfg: unknown command 'frobnicate'" + help},
      {"no_command", {}, 2, "qzcfg: missing command" + help},
      {"unknown_option",
       {"--loud", "list"},
       2,
       "qzcfg: unknown option '--loud' (a value that begins with '-' goes after --)" + help},
      {"unknown_option_after_the_command",
       {"set", "t", "0", "f", "ascii", "-x"},
       2,
       "qzcfg: unknown option '-x' (a value that begins with '-' goes after --)" + help},
      {"missing_argument",
       {"get", "t", "0"},
       2,
       "qzcfg: get: missing argument FIELD (usage: qzcfg get TABLE INDEX FIELD)\n"},
      {"missing_value",
       {"set", "t", "0", "f", "bool"},
       2,
       "qzcfg: set: missing argument VALUE (usage: qzcfg set TABLE INDEX FIELD TYPE VALUE)\n"},
      {"too_many_arguments",
       {"list", "a", "b"},
       2,
       "qzcfg: list: too many arguments (usage: qzcfg list [TABLE])\n"},
      {"index_not_a_number",
       {"get", "t", "x", "f"},
       2,
       "qzcfg: bad index 'x': must be a whole number from 0 to 2147483647" + help},
      {"negative_index",
       {"get", "t", "-1", "f"},
       2,
       "qzcfg: bad index '-1': must be a whole number from 0 to 2147483647" + help},
      {"index_too_big",
       {"unset", "t", "2147483648", "f"},
       2,
       "qzcfg: bad index '2147483648': must be a whole number from 0 to 2147483647" + help},
      {"empty_table", {"get", "", "0", "f"}, 2, "qzcfg: bad table name: must not be empty" + help},
      {"field_with_space",
       {"get", "t", "0", "a b"},
       2,
       "qzcfg: bad field name 'a b': only printable ASCII without spaces" + help},
      {"bad_type",
       {"set", "t", "0", "f", "int", "3"},
       2,
       "qzcfg: bad type 'int': use bool, enum or ascii" + help},
      {"bad_bool",
       {"set", "t", "0", "f", "bool", "yes"},
       2,
       "qzcfg: bad bool value 'yes' for t[0].f: use true, false, 1, 0, on or off" + help},
      {"bad_level_keyword",
       {"set", "tavLogCfg", "0", "MovLogLevel", "enum", "LOG_VERBOSE"},
       2,
       "qzcfg: bad log level 'LOG_VERBOSE' for tavLogCfg[0].MovLogLevel" + keywords},
      {"level_keyword_misspelt_in_lower_case",
       {"set", "tavLogCfg", "0", "MovLogLevel", "enum", "log_infos"},
       2,
       "qzcfg: bad log level 'log_infos' for tavLogCfg[0].MovLogLevel" + keywords},
      {"empty_enum",
       {"set", "t", "0", "Mode", "enum", ""},
       2,
       "qzcfg: bad enum value for t[0].Mode: must not be empty" + help},
      {"non_printable_ascii",
       {"set", "t", "0", "f", "ascii", "tab\there"},
       2,
       "qzcfg: bad ascii value for t[0].f: byte 0x09 at offset 3" + not_printable},
      {"non_ascii_value",
       {"set", "t", "0", "f", "ascii", "caf\xc3\xa9"},
       2,
       "qzcfg: bad ascii value for t[0].f: byte 0xC3 at offset 3" + not_printable},
      {"level_keyword_with_more_characters",
       {"set", "tavLogCfg", "0", "MovLogLevel", "enum", "LOG_DEBUGX"},
       2,
       "qzcfg: bad log level 'LOG_DEBUGX' for tavLogCfg[0].MovLogLevel" + keywords},
      {"level_keyword_cut_short",
       {"set", "t", "0", "JiLogLevel", "enum", "LOG_DEBU"},
       2,
       "qzcfg: bad log level 'LOG_DEBU' for t[0].JiLogLevel" + keywords},
      {"delete_byte_in_ascii",
       {"set", "t", "0", "f", "ascii", "a\x7f"},
       2,
       "qzcfg: bad ascii value for t[0].f: byte 0x7F at offset 1" + not_printable},
      {"unit_separator_in_ascii",
       {"set", "t", "0", "f", "ascii", "\x1f"},
       2,
       "qzcfg: bad ascii value for t[0].f: byte 0x1F at offset 0" + not_printable},
      {"control_byte_in_enum",
       {"set", "t", "0", "Mode", "enum", "FA\x01ST"},
       2,
       "qzcfg: bad enum value for t[0].Mode: byte 0x01 at offset 2 is not printable ASCII" + help},
      {"delete_byte_in_enum",
       {"set", "t", "0", "Mode", "enum", "\x7f"},
       2,
       "qzcfg: bad enum value for t[0].Mode: byte 0x7F at offset 0 is not printable ASCII" + help},
      {"non_ascii_enum",
       {"set", "t", "0", "Mode", "enum", "\xc3\xa9"},
       2,
       "qzcfg: bad enum value for t[0].Mode: byte 0xC3 at offset 0 is not printable ASCII" + help},
      {"forced_delete_byte",
       {"--force", "set", "tavLogCfg", "0", "TelvLogFileName", "ascii", "/tmp/\x7f"},
       2,
       "qzcfg: bad ascii value for tavLogCfg[0].TelvLogFileName: byte 0x7F at offset 5" +
           not_printable},
      {"forced_empty_level",
       {"--force", "set", "tavLogCfg", "0", "TelvLogLevel", "enum", ""},
       2,
       "qzcfg: bad enum value for tavLogCfg[0].TelvLogLevel: must not be empty" + help},
      // The logging schema's rules on tavLogCfg.
      {"misspelt_module",
       {"set", "tavLogCfg", "0", "TelvdLogLevel", "enum", "LOG_DEBUG"},
       2,
       "qzcfg: tavLogCfg[0].TelvdLogLevel" + no_module},
      {"module_in_lower_case",
       {"set", "tavLogCfg", "0", "telvLogLevel", "enum", "LOG_DEBUG"},
       2,
       "qzcfg: tavLogCfg[0].telvLogLevel" + no_module},
      {"misspelt_suffix",
       {"set", "tavLogCfg", "0", "TelvLogLvl", "enum", "LOG_DEBUG"},
       2,
       "qzcfg: tavLogCfg[0].TelvLogLvl" + no_module},
      {"row_other_than_0",
       {"set", "tavLogCfg", "1", "TelvLogToFile", "bool", "on"},
       2,
       "qzcfg: tavLogCfg[1].TelvLogToFile" + no_module},
      {"level_as_ascii",
       {"set", "tavLogCfg", "0", "TelvLogLevel", "ascii", "LOG_DEBUG"},
       2,
       "qzcfg: tavLogCfg[0].TelvLogLevel is read as enum, not ascii; --force writes it anyway" +
           help},
      {"switch_as_enum",
       {"set", "tavLogCfg", "0", "HexLogToConsole", "enum", "ON"},
       2,
       "qzcfg: tavLogCfg[0].HexLogToConsole is read as bool, not enum; --force writes it anyway" +
           help},
      {"file_name_over_31",
       {"set", "tavLogCfg", "0", "TelvLogFileName", "ascii", "/tmp/telv-with-a-long-name-xx.log"},
       2,
       "qzcfg: file name for tavLogCfg[0].TelvLogFileName is 33 characters, over 31; --force "
       "writes it anyway" +
           help},
      {"unset_module_field",
       {"unset", "tavLogCfg", "0", "TelvLogToFile"},
       2,
       "qzcfg: module Telv reads tavLogCfg[0].TelvLogToFile: without it, it reads as false: file "
       "off; --force removes it anyway" +
           help},
      {"unset_field_of_module_prefix",
       {"unset", "tavLogCfg", "0", "LogLevel"},
       2,
       "qzcfg: module Mov reads tavLogCfg[0].LogLevel: without it, it reads as empty: threshold "
       "unchanged; --force removes it anyway" +
           help},
      // qzcfg log MODULE SETTING VALUE ... and check.
      {"log_unknown_module",
       {"log", "Telvd"},
       2,
       "qzcfg: unknown module 'Telvd': use Mov, Kel, Pir, Nork, Telv, Hextoll or Ji, or the start "
       "of one" +
           help},
      {"log_settings_of_unknown_module",
       {"log", "telv", "level", "LOG_DEBUG"},
       2,
       "qzcfg: unknown module 'telv': use Mov, Kel, Pir, Nork, Telv, Hextoll or Ji, or the start "
       "of one" +
           help},
      {"log_level_outside_the_five",
       {"log", "Telv", "level", "LOG_TRACE"},
       2,
       "qzcfg: log: bad log level 'LOG_TRACE' for tavLogCfg[0].TelvLogLevel" + keywords},
      {"log_level_keyword_with_more_characters",
       {"log", "Telv", "level", "LOG_ERRORS"},
       2,
       "qzcfg: log: bad log level 'LOG_ERRORS' for tavLogCfg[0].TelvLogLevel" + keywords},
      {"log_name_over_31_after_a_good_setting",
       {"log", "Telv", "level", "LOG_DEBUG", "file", "on", "name",
        "/tmp/0123456789012345678901234.lg"},
       2,
       "qzcfg: log: file name for tavLogCfg[0].TelvLogFileName is 33 characters, over 31" + help},
      {"log_name_with_delete_byte",
       {"log", "Telv", "name", "/tmp/a\x7f.log"},
       2,
       "qzcfg: log: bad ascii value for tavLogCfg[0].TelvLogFileName: byte 0x7F at offset 6" +
           not_printable},
      {"log_switch_not_on_or_off",
       {"log", "Telv", "console", "true"},
       2,
       "qzcfg: log: bad console value 'true': use on or off" + help},
      {"log_setting_without_value",
       {"log", "Telv", "file", "on", "apply"},
       2,
       "qzcfg: log: setting apply needs a value" + help},
      {"log_setting_twice",
       {"log", "Telv", "level", "LOG_INFO", "level", "LOG_DEBUG"},
       2,
       "qzcfg: log: setting level given twice" + help},
      {"log_unknown_setting",
       {"log", "Telv", "colour", "red"},
       2,
       "qzcfg: log: unknown setting 'colour': use level, console, file, name or apply" + help},
      {"log_exec_without_name",
       {"log", "Telv", "--exec"},
       2,
       "qzcfg: option --exec needs a NAME" + help},
      {"log_exec_with_settings",
       {"log", "Telv", "--exec", "telvd", "level", "LOG_INFO"},
       2,
       "qzcfg: log: --exec belongs to the report, not to settings" + help},
      {"log_relative_name",
       {"log", "Telv", "file", "on", "name", "telv.log"},
       2,
       "qzcfg: log: name 'telv.log' is relative: a process would open it from its own working "
       "folder; give an absolute path (or --force)" +
           help},
      {"log_name_in_a_missing_folder",
       {"log", "Telv", "name", "/nonexistent-folder/t.log"},
       2,
       "qzcfg: log: no folder /nonexistent-folder for name '/nonexistent-folder/t.log': a process "
       "would print \"Failed to open the log file\" for every message; create it first (or "
       "--force)" +
           help},
      // An option's value is never empty: an empty --store is not the default store.
      {"empty_store_after_equals",
       {"--store=", "list"},
       2,
       "qzcfg: option --store needs a non-empty PATH" + help},
      {"empty_store_as_the_next_word",
       {"list", "--store", ""},
       2,
       "qzcfg: option --store needs a non-empty PATH" + help},
      {"empty_exec_after_equals",
       {"log", "Telv", "--exec="},
       2,
       "qzcfg: option --exec needs a non-empty NAME" + help},
      {"empty_group_after_equals",
       {"--group=", "create"},
       2,
       "qzcfg: option --group needs a non-empty GROUP" + help},
      {"log_without_module",
       {"log"},
       2,
       "qzcfg: log: missing argument MODULE (usage: qzcfg log MODULE ...)\n"},
      {"check_with_argument",
       {"check", "Telv"},
       2,
       "qzcfg: check: too many arguments (usage: qzcfg check)\n"},
      {"create_existing", {"create"}, 1, "qzcfg: cannot create store STORE: file already exists\n"},
      {"get_missing_field",
       {"get", "t", "0", "none"},
       1,
       "qzcfg: no field t[0].none in store STORE\n"},
      {"unset_missing_field",
       {"unset", "t", "3", "none"},
       1,
       "qzcfg: no field t[3].none in store STORE\n"},
  };
}

class QzcfgBadInputTest : public QzcfgTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(QzcfgBadInputTest, FailsWithMessageAndLeavesStoreAlone) {
  const BadCase &c = GetParam();
  ASSERT_EQ(qzadmin::create_store(store_), "");
  ASSERT_EQ(logschema::seed_log_defaults(store_), "");
  const std::string before = qzcfg({"list"}).out;
  const dyntest::ProgramResult r = qzcfg(c.args);
  std::string err = c.err;
  const size_t at = err.find("STORE");
  if (at != std::string::npos) err.replace(at, 5, store_);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, err);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(qzcfg({"list"}).out, before);
}

INSTANTIATE_TEST_SUITE_P(Cases, QzcfgBadInputTest, ::testing::ValuesIn(bad_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(QzcfgTest, MissingStoreIsReportedAndNotCreated) {
  for (const Args &args : {Args{"get", "t", "0", "f"}, Args{"set", "t", "0", "f", "bool", "1"},
                           Args{"unset", "t", "0", "f"}, Args{"list"}}) {
    const dyntest::ProgramResult r = qzcfg(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err,
              "qzcfg: no store at " + store_ + " (file does not exist; qzcfg init creates it)\n")
        << args[0];
  }
  EXPECT_FALSE(file_exists(store_));
  const dyntest::ProgramResult missing_option = qzcfg_plain({"--store"}, {});
  EXPECT_EQ(missing_option.status, 2);
  EXPECT_EQ(missing_option.err, "qzcfg: option --store needs a PATH (see qzcfg --help)\n");
}

TEST_F(QzcfgTest, FileThatIsNoStoreIsReported) {
  write_file(store_, "just some text, not a database at all\n");
  const dyntest::ProgramResult r = qzcfg({"list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.err,
      "qzcfg: " + store_ +
          " is not a qz store (file is not a database; name the store with --store or QZ_STORE)\n");
  EXPECT_EQ(qzcfg({"init"}).status, 1);
  EXPECT_EQ(read_file(store_), "just some text, not a database at all\n");
}

TEST_F(QzcfgTest, InitCreatesTheStoresFolder) {
  const std::string store = dir_.file("var/lib/qz/config.db");
  const dyntest::ProgramResult r = qzcfg_plain({"--store", store, "init"}, {"QZ_STORE"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(file_exists(store));
  const dyntest::ProgramResult create =
      qzcfg_plain({"--store", dir_.file("none/config.db"), "create"}, {"QZ_STORE"});
  EXPECT_EQ(create.status, 1);
  EXPECT_EQ(create.err, "qzcfg: cannot create store " + dir_.file("none/config.db") +
                            ": No such file or directory (folder " + dir_.file("none") +
                            " does not exist; qzcfg init creates it)\n");
}

// qzcfg run as nobody (uid 65534) on a store root made for nobody's group
// in a folder of mode 0755: it reads, and a write names the cause and what
// to do.
TEST_F(QzcfgTest, AGroupMemberReadsARootStoreAndIsToldWhyItCannotWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make a store another user may only read";
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  expect_ok(qzcfg({"--group", std::to_string(kNobody), "init"}), "");
  struct Case {
    Args args;
    int status;
    std::string out;
    std::string err;
  };
  const std::string denied = " (permission denied: writing needs write access to " + store_ +
                             " and to " + dir_.path() +
                             "; run qzcfg as a user who has it, e.g. root)\n";
  const std::vector<Case> cases = {
      {{"get", "tavLogCfg", "0", "TelvLogLevel"}, 0, "LOG_INFO\n", ""},
      {{"log", "Telv", "level", "LOG_DEBUG"},
       1,
       "",
       "qzcfg: cannot write tavLogCfg[0].TelvLogLevel in store " + store_ +
           ": attempt to write a readonly database" + denied},
      {{"--store", dir_.file("new.db"), "create"},
       1,
       "",
       "qzcfg: cannot create store " + dir_.file("new.db") +
           ": Permission denied (run qzcfg as a user who may write to " + dir_.path() + ")\n"},
  };
  for (const Case &c : cases) {
    const dyntest::ProgramResult r = qzcfg_as_nobody(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
}

}  // namespace
}  // namespace qztest
