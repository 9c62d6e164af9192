// SPDX-License-Identifier: MIT
// qzlog run as a script runs it: the real binary, a real store, real files.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"
#include "dyn_log.h"
#include "line_checks.h"
#include "log_schema.h"
#include "log_store_fields.h"
#include "scratch_dir.h"
#include "store_admin.h"

namespace {

using dyntest::ProgramResult;
using dyntest::ProgramStreams;
using Args = std::vector<std::string>;

constexpr char kOpenFailed[] = "Failed to open the log file \n";

// Module Telv's configuration in a store.
struct Configuration {
  Configuration(const char *level_keyword, bool console_on, bool file_on, std::string file_name,
                bool apply_on = true)
      : level(level_keyword),
        console(console_on),
        file(file_on),
        name(std::move(file_name)),
        apply(apply_on) {}
  const char *level;
  bool console;
  bool file;
  std::string name;
  bool apply;
};

// A file line's process id and what follows it: "<source>:<line>\t<label>: <message>".
struct FileLine {
  pid_t pid;
  std::string rest;
};

std::vector<FileLine> file_lines(const std::string &text) {
  static const std::regex layout(
      "^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} \\(([0-9]+)\\):(.*)$");
  std::vector<FileLine> lines;
  for (const std::string &line : dyntest::split_lines(text)) {
    std::smatch m;
    if (!std::regex_match(line, m, layout)) {
      ADD_FAILURE() << "not a whole file line: '" << line << "'";
      continue;
    }
    lines.push_back({static_cast<pid_t>(std::stol(m[1])), m[2]});
  }
  return lines;
}

class QzlogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qzadmin::create_store(store_), "");
    ASSERT_EQ(logschema::seed_log_defaults(store_), "");
  }
  void configure(const Configuration &c) { configure(c, store_); }
  void configure(const Configuration &c, const std::string &store) {
    const auto field = [](const logschema::Field &f, const std::string &value) {
      return logschema::log_field("Telv", f, value);
    };
    ASSERT_EQ(
        qzadmin::set_fields(store, {field(logschema::kApplyField, c.apply ? "true" : "false"),
                                    field(logschema::kLevelField, c.level),
                                    field(logschema::kConsoleField, c.console ? "true" : "false"),
                                    field(logschema::kFileField, c.file ? "true" : "false"),
                                    field(logschema::kFileNameField, c.name)}),
        "");
  }
  ProgramResult qzlog(const Args &args, const ProgramStreams &streams = {}) {
    return dyntest::run_program(QZLOG_PATH, args, {"QZ_STORE=" + store_}, streams);
  }
  std::string log_text() { return dyntest::read_file(log_); }

  dyntest::ScratchDir dir_;
  std::string store_ = dir_.file("config.db");
  std::string log_ = dir_.file("t.log");
};

TEST_F(QzlogTest, TheMessageIsTextWrittenToEveryDestinationTheModuleHasOn) {
  configure({"LOG_INFO", true, true, log_});
  const ProgramResult r = qzlog({"-m", "Telv", "-e", "telvd", "-l", "warning", "-s", "deploy.sh:7",
                                 "disk", "%s", "at", "95%", "--", "%n", "-x"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "deploy.sh: 7: WARNING: disk %s at 95% %n -x\n");
  const std::vector<FileLine> lines = file_lines(log_text());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rest, "deploy.sh:7\tWARNING: disk %s at 95% %n -x");
}

TEST_F(QzlogTest, EachLineOfStandardInputIsOneLine) {
  configure({"LOG_INFO", false, true, log_});
  const ProgramResult r =
      qzlog({"-m", "Telv", "-s", "a:b:-12", "-l", "LOG_error"},
            {"one\n\n  two %d\t\n" + std::string("with\0nul\n", 9) + "last without newline", ""});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  std::vector<std::string> rests;
  for (const FileLine &l : file_lines(log_text())) rests.push_back(l.rest);
  EXPECT_EQ(rests,
            (std::vector<std::string>{
                "a:b:-12\t  ERROR: one", "a:b:-12\t  ERROR: ", "a:b:-12\t  ERROR:   two %d\t",
                "a:b:-12\t  ERROR: with", "a:b:-12\t  ERROR: last without newline"}));
}

TEST_F(QzlogTest, LevelsAreNamedInAnyCaseAndFiltered) {
  struct Case {
    const char *configured;
    const char *given;
    const char *line;  // on standard error; "" when filtered
  };
  const Case cases[] = {
      {"LOG_INFO", "debug", ""},
      {"LOG_INFO", "Info", "qzlog: 0:    INFO: m\n"},
      {"LOG_INFO", "WARN", "qzlog: 0: WARNING: m\n"},
      {"LOG_INFO", "log_warning", "qzlog: 0: WARNING: m\n"},
      {"LOG_INFO", "4", "qzlog: 0:   ERROR: m\n"},
      {"LOG_INFO", "LOG_WARNING", "qzlog: 0: WARNING: m\n"},
      {"LOG_INFO", "LOG_debug", ""},
      {"LOG_INFO", "log_err", "qzlog: 0:   ERROR: m\n"},
      {"LOG_ERROR", "warning", ""},
      {"LOG_SILENT", "error", ""},
  };
  for (const Case &c : cases) {
    configure({c.configured, true, false, ""});
    const ProgramResult r = qzlog({"-m", "Telv", "-l", c.given, "m"});
    EXPECT_EQ(r.status, 0) << c.given;
    EXPECT_EQ(r.err, c.line) << c.configured << " " << c.given;
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(QzlogTest, TheExitStatusSaysWhetherEveryLineArrived) {
  struct Case {
    const char *what;
    Configuration configuration;
    std::string error_to;
    int status;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"log file in a missing folder",
       {"LOG_INFO", false, true, dir_.file("none/t.log")},
       "",
       1,
       kOpenFailed},
      {"log file that refuses the line", {"LOG_INFO", false, true, "/dev/full"}, "", 1, ""},
      {"console that refuses the line", {"LOG_INFO", true, false, ""}, "/dev/full", 1, ""},
      {"console refusing, file taking it", {"LOG_INFO", true, true, log_}, "/dev/full", 1, ""},
      {"silent", {"LOG_SILENT", true, true, log_}, "", 0, ""},
      {"apply flag off: the defaults, console", {"LOG_INFO", false, true, log_, false}, "", 0, ""},
      {"file taking it, console off", {"LOG_INFO", false, true, log_}, "", 0, ""},
  };
  for (const Case &c : cases) {
    configure(c.configuration);
    const ProgramResult r = qzlog({"-m", "Telv", "two", "lines"}, {"", c.error_to});
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.what;
  }
  const ProgramResult missing_folder = [&] {
    configure({"LOG_INFO", false, true, dir_.file("none/t.log")});
    return qzlog({"-m", "Telv", "x"});
  }();
  EXPECT_EQ(missing_folder.err,
            "qzlog: a line did not reach the log file " + dir_.file("none/t.log") + "\n");
}

// Standard error a pipe: the library writes it after a poll, and gives a
// line up when the pipe stays full.
TEST_F(QzlogTest, AConsolePipeThatStaysFullFailsTheLine) {
  configure({"LOG_INFO", true, false, ""});
  for (const bool full : {false, true}) {
    int console[2];
    ASSERT_EQ(pipe(console), 0);
    if (full) {
      ASSERT_EQ(fcntl(console[1], F_SETFL, O_NONBLOCK), 0);
      const std::string block(4096, 'x');
      while (write(console[1], block.data(), block.size()) > 0) {
      }
      ASSERT_EQ(errno, EAGAIN);
    }
    // The child opens the pipe afresh, as a blocking descriptor.
    const ProgramResult r =
        qzlog({"-m", "Telv", "line"}, {"", "/proc/self/fd/" + std::to_string(console[1])});
    EXPECT_EQ(r.status, full ? 1 : 0) << (full ? "full pipe" : "pipe with room");
    close(console[1]);
    if (!full) {
      char buf[64] = {0};
      const ssize_t got = read(console[0], buf, sizeof buf - 1);
      EXPECT_EQ(std::string(buf, got > 0 ? static_cast<std::size_t>(got) : 0),
                "qzlog: 0:    INFO: line\n");
    }
    close(console[0]);
  }
}

// Standard error a pipe or a socket whose reader stopped reading, with room
// for only the beginning of the line: the library writes what fits and gives
// the rest up after its wait, and the line counts as not arrived. The reader
// finds exactly the beginning (qzlog's own word does not fit after it).
TEST_F(QzlogTest, ALineCutShortOnTheConsoleFailsTheLine) {
  configure({"LOG_INFO", true, false, ""});
  struct Case {
    const char *what;
    int reader;
    int writer;
    std::string line;  // the message, from standard input
    std::size_t room;  // what the reader finds: the line's first bytes, or 0 for some of them
  };
  std::vector<Case> cases;
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  // The smallest pipe there is: one page.
  ASSERT_GT(fcntl(pipe_ends[1], F_SETPIPE_SZ, 4096), 0);
  const int pipe_room = fcntl(pipe_ends[1], F_GETPIPE_SZ);
  ASSERT_GT(pipe_room, 0);
  cases.push_back({"pipe", pipe_ends[0], pipe_ends[1],
                   std::string(static_cast<std::size_t>(pipe_room) + 2000, 'p'),
                   static_cast<std::size_t>(pipe_room)});
  int socket_ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, socket_ends), 0);
  const int small = 4096;
  ASSERT_EQ(setsockopt(socket_ends[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  cases.push_back({"socket", socket_ends[0], socket_ends[1], std::string(200000, 's'), 0});

  // Each waits for the library's bound on a full descriptor, and qzlog's on
  // its own word: run side by side.
  std::vector<ProgramResult> results(cases.size());
  std::vector<std::thread> runs;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    runs.emplace_back([&, i] {
      ProgramStreams streams;
      streams.input = cases[i].line + "\n";
      streams.error_fd = cases[i].writer;
      results[i] = qzlog({"-m", "Telv"}, streams);
    });
  }
  for (std::thread &run : runs) run.join();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.what);
    close(c.writer);
    EXPECT_EQ(results[i].status, 1);
    EXPECT_EQ(results[i].out, "");
    std::string got;
    char buf[65536];
    for (ssize_t n; (n = read(c.reader, buf, sizeof buf)) > 0;) got.append(buf, n);
    close(c.reader);
    const std::string whole = "qzlog: 0:    INFO: " + c.line + "\n";
    if (c.room != 0) {
      EXPECT_EQ(got, whole.substr(0, c.room));
    } else {
      EXPECT_GT(got.size(), 0u);
      EXPECT_LT(got.size(), whole.size());
      EXPECT_EQ(got, whole.substr(0, got.size()));
    }
  }
}

// The library's word on a store it cannot open, then qzlog's: the path,
// the cause and what to do. The lines go to standard error.
TEST_F(QzlogTest, AStoreThatCannotBeOpenedIsNamedWithItsCause) {
  ASSERT_EQ(mkdir(dir_.file("folder.db").c_str(), 0700), 0);
  dyntest::write_file(dir_.file("junk.db"), "not a store\n");
  struct Case {
    std::string store;
    std::string problem;
  };
  const Case cases[] = {
      {dir_.file("none.db"),
       "no store at " + dir_.file("none.db") + " (file does not exist; qzcfg init creates it)"},
      {dir_.file("no/s.db"), "no store at " + dir_.file("no/s.db") + " (folder " + dir_.file("no") +
                                 " does not exist; qzcfg init creates it)"},
      {dir_.file("junk.db"), dir_.file("junk.db") +
                                 " is not a qz store (the store library cannot open it; name the "
                                 "store with QZ_STORE)"},
      {dir_.file("folder.db"), "no store at " + dir_.file("folder.db") + " (not a regular file)"},
  };
  for (const Case &c : cases) {
    const ProgramResult r =
        dyntest::run_program(QZLOG_PATH, {"-m", "Telv", "still", "here"}, {"QZ_STORE=" + c.store});
    EXPECT_EQ(r.status, 1) << c.store;
    EXPECT_EQ(r.out, "");
    const std::string library = "(DYNLOG) - Cannot initialize QZ Library.\n";
    const std::size_t at = r.err.find(library);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(at + library.size()),
              "qzlog: " + c.problem + "\nqzlog: 0:    INFO: still here\n");
  }
}

// Stores are root's and their group's (mode 0640): another user is told who
// may read the store.
TEST_F(QzlogTest, AStoreThisUserMayNotReadSaysWhoMay) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run qzlog as another user";
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(store_.c_str(), 0640), 0);
  ASSERT_EQ(chown(store_.c_str(), 0, 0), 0);
  const std::string result = dir_.file("result");
  dyntest::write_file(result, "");
  ASSERT_EQ(chmod(result.c_str(), 0666), 0);
  const int status = dyntest::run_in_child([&] {
    if (setgid(dyntest::kOtherUser) != 0 || setuid(dyntest::kOtherUser) != 0) return 99;
    const ProgramResult r = qzlog({"-m", "Telv", "m"});
    dyntest::write_file(result, std::to_string(r.status) + "\n" + r.err);
    return 0;
  });
  ASSERT_EQ(status, 0);
  const std::string text = dyntest::read_file(result);
  const std::string root = getpwuid(0)->pw_name;
  const std::string roots = getgrgid(0)->gr_name;
  EXPECT_EQ(text.substr(0, 2), "1\n");
  EXPECT_NE(text.find("\nqzlog: cannot open store " + store_ + ": Permission denied (owner " +
                      root + ", group " + roots + ", mode 0640; run qzlog as " + root +
                      " or a member of group " + roots + ")\nqzlog: 0:    INFO: m\n"),
            std::string::npos)
      << text;
}

// A message of several lines is logged as standard input is: each line a
// record of its own, with its head.
TEST_F(QzlogTest, EachLineOfAMessageIsARecordOfItsOwn) {
  configure({"LOG_INFO", false, true, log_});
  struct Case {
    Args words;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {{"first\nsecond"}, {"first", "second"}},
      {{"one\n", "two"}, {"one", " two"}},
      {{"ends\n"}, {"ends"}},
      {{"a\n\nb"}, {"a", "", "b"}},
      {{""}, {""}},
  };
  for (const Case &c : cases) {
    std::remove(log_.c_str());
    Args args = {"-m", "Telv", "--"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const ProgramResult r = qzlog(args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> expected;
    for (const std::string &m : c.messages) expected.push_back("qzlog:0\t   INFO: " + m);
    std::vector<std::string> rests;
    for (const FileLine &l : file_lines(log_text())) rests.push_back(l.rest);
    EXPECT_EQ(rests, expected) << c.words[0];
  }
}

// The module's file on with the default (empty) name: the apply's notice of
// the default name is logged into that file, and nothing reaches standard
// output, as qzlog starts with that name in place.
TEST_F(QzlogTest, ADefaultFileNameIsAnnouncedIntoThatFile) {
  configure({"LOG_INFO", true, true, ""});
  // EXEC such that /tmp/EXEC.log is the scratch folder's t.log.
  const std::string exec = dir_.path().substr(std::strlen("/tmp/")) + "/t";
  ASSERT_EQ("/tmp/" + exec + ".log", log_);
  const ProgramResult r = qzlog({"-m", "Telv", "-e", exec, "m"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string notice = "ERROR: (DYNLOG) - Default file name is: " + log_;
  EXPECT_NE(r.err.find(notice + "\n"), std::string::npos) << r.err;
  const std::vector<FileLine> lines = file_lines(log_text());
  ASSERT_EQ(lines.size(), 2u) << log_text();
  EXPECT_NE(lines[0].rest.find("\t  " + notice), std::string::npos) << lines[0].rest;
  EXPECT_EQ(lines[1].rest, exec + ":0\t   INFO: m");
}

TEST_F(QzlogTest, BadUsageExitsTwoAndLogsNothing) {
  configure({"LOG_DEBUG", false, true, log_});
  const Args cases[] = {
      {"-m", "Telv", "-x", "m"},
      {"-m", "Telv", "-l", "LOG_SILENT", "m"},
      {"-m", "Telv", "-l", "loud", "m"},
      {"-m", "Nope", "m"},
      {"m", "-m"},
      {"-m", "Telv", "-s", "f.c:99999999999", "m"},
      {"-m", "Telv", "-e", "", "m"},
      {"-m", "", "m"},
      {"-m", "Telv", "-s", ":3", "m"},
      {"--module=Telv", "--level", "5", "m"},
      {"-m", "Telv", "-s", "x:abc", "m"},
      {"-m", "Telv", "-s", "x:", "m"},
      {"-m", "Telv", "-s", "std::string", "m"},
      {"-m", "Telv", "-l", "silent", "m"},
  };
  for (const Args &args : cases) {
    const ProgramResult r = qzlog(args);
    EXPECT_EQ(r.status, 2) << args[args.size() - 2];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("qzlog: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" (see qzlog --help)\n"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(dyntest::file_exists(log_));
}

TEST_F(QzlogTest, HelpFitsEightyColumnsAndVersionNamesTheLoadedLibrary) {
  const ProgramResult help = qzlog({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: qzlog [-m MODULE] [-e EXEC] [-l LEVEL] [-s SOURCE[:LINE]]", 0),
            0u);
  for (const std::string &line : dyntest::split_lines(help.out))
    EXPECT_LE(line.size(), 80u) << line;
  for (const char *option : {"\n  -h, --help ", "\n  -V, --version "})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;

  const ProgramResult version = qzlog({"--version"});
  EXPECT_EQ(version.status, 0);
  const std::vector<std::string> lines = dyntest::split_lines(version.out);
  ASSERT_EQ(lines.size(), 2u) << version.out;
  EXPECT_EQ(lines[0], "qzlog " DYNLOG_VERSION_STRING);
  EXPECT_EQ(lines[1].rfind("libqzdynlog " DYNLOG_VERSION_STRING " (/", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find("/libqzdynlog.so." DYNLOG_VERSION_STRING ")"), std::string::npos)
      << lines[1];
}

// How the configuration changes while qzlog runs: written into its store,
// or a new store renamed over it, as configuration tools replace files.
enum class StoreChange { kWrittenInPlace, kReplacedByRename };

class QzlogHangupTest : public QzlogTest, public ::testing::WithParamInterface<StoreChange> {
 protected:
  void change_configuration(const Configuration &c) {
    if (GetParam() == StoreChange::kWrittenInPlace) {
      configure(c);
      return;
    }
    const std::string replacement = dir_.file("config.db.new");
    ASSERT_EQ(qzadmin::create_store(replacement), "");
    ASSERT_EQ(logschema::seed_log_defaults(replacement), "");
    configure(c, replacement);
    ASSERT_EQ(std::rename(replacement.c_str(), store_.c_str()), 0);
  }
};

INSTANTIATE_TEST_SUITE_P(Changes, QzlogHangupTest,
                         ::testing::Values(StoreChange::kWrittenInPlace,
                                           StoreChange::kReplacedByRename),
                         [](const ::testing::TestParamInfo<StoreChange> &info) {
                           return info.param == StoreChange::kWrittenInPlace ? "WrittenInPlace"
                                                                             : "ReplacedByRename";
                         });

// A long-running qzlog (reading a pipe) opens its store anew and applies it
// on SIGHUP, before the next line, as the daemons do.
TEST_P(QzlogHangupTest, HangupAppliesTheConfigurationAgainBeforeTheNextLine) {
  const std::string other = dir_.file("u.log");
  configure({"LOG_INFO", false, true, log_});
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  std::vector<std::string> argv_text;
  if (const char *emulator = std::getenv("DYNLOG_TEST_EMULATOR")) argv_text.emplace_back(emulator);
  argv_text.insert(argv_text.end(), {QZLOG_PATH, "-m", "Telv"});
  const std::string store_env = "QZ_STORE=" + store_;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(input[0], STDIN_FILENO);
    close(input[0]);
    close(input[1]);
    putenv(const_cast<char *>(store_env.c_str()));
    std::vector<char *> argv;
    for (std::string &a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(input[0]);
  const auto wait_for_line = [](const std::string &file) {
    for (int i = 0; i < 500 && dyntest::read_file(file).find('\n') == std::string::npos; ++i)
      usleep(10000);
    return file_lines(dyntest::read_file(file)).size();
  };
  ASSERT_EQ(write(input[1], "one\n", 4), 4);
  ASSERT_EQ(wait_for_line(log_), 1u);
  change_configuration({"LOG_INFO", false, true, other});
  ASSERT_EQ(kill(pid, SIGHUP), 0);
  ASSERT_EQ(write(input[1], "two\n", 4), 4);
  close(input[1]);
  EXPECT_EQ(dyntest::wait_child(pid), 0);
  ASSERT_EQ(wait_for_line(other), 1u);
  EXPECT_EQ(file_lines(dyntest::read_file(other))[0].rest, "qzlog:0\t   INFO: two");
  EXPECT_EQ(file_lines(log_text()).size(), 1u);
}

// Another process logs into the same file, which passes the rotation limit
// while both write: every line of each arrives once, whole and in order,
// across the file and its backup.
TEST_F(QzlogTest, SharesALogFileWithAnotherProcessAcrossARotation) {
  configure({"LOG_INFO", false, true, log_});
  const std::string padding(100, '.');
  // Fill the file to near the limit, as this process.
  __log_level = DYNLOG_LEVEL_INFO;
  __log_to_console = 0;
  __log_to_file = 1;
  std::strncpy(__log_file_name, log_.c_str(), sizeof __log_file_name - 1);
  for (int n = 0; n < 6000; ++n)
    log_printf(DYNLOG_LEVEL_INFO, "fill.c", 1, "fill %s\n", padding.c_str());
  ASSERT_LT(dyntest::file_size(log_), 1000000);

  int stop[2];
  ASSERT_EQ(pipe(stop), 0);
  constexpr int kWriterLines = 3000;
  const pid_t writer = dyntest::start_child([&] {
    close(stop[1]);
    for (int n = 0; n < kWriterLines; ++n) {
      log_printf(DYNLOG_LEVEL_INFO, "writer.c", 2, "writer n=%d %s\n", n, padding.c_str());
      usleep(20);
    }
    return 0;
  });
  close(stop[0]);
  constexpr int kQzlogLines = 3000;
  std::string input;
  for (int n = 0; n < kQzlogLines; ++n)
    input += "qzlog n=" + std::to_string(n) + " " + padding + "\n";
  const ProgramResult r = qzlog({"-m", "Telv", "-s", "script.sh:3"}, {input, ""});
  close(stop[1]);
  ASSERT_EQ(dyntest::wait_child(writer), 0);
  EXPECT_EQ(r.status, 0) << r.err;

  ASSERT_TRUE(dyntest::file_exists(log_ + ".1")) << "no rotation";
  int next_writer = 0;
  int next_qzlog = 0;
  for (const FileLine &line : file_lines(dyntest::read_file(log_ + ".1") + log_text())) {
    if (line.pid == getpid()) {
      EXPECT_EQ(line.rest, "fill.c:1\t   INFO: fill " + padding);
    } else if (line.pid == writer) {
      EXPECT_EQ(line.rest,
                "writer.c:2\t   INFO: writer n=" + std::to_string(next_writer++) + " " + padding);
    } else {
      EXPECT_EQ(line.rest,
                "script.sh:3\t   INFO: qzlog n=" + std::to_string(next_qzlog++) + " " + padding);
    }
  }
  EXPECT_EQ(next_writer, kWriterLines);
  EXPECT_EQ(next_qzlog, kQzlogLines);
}

}  // namespace
