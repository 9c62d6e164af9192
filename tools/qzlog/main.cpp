// SPDX-License-Identifier: MIT
// qzlog: log a message, or each line of standard input, through libqzdynlog
// as a process of a given module and executable would.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>

#include "destination_watch.h"
#include "dyn_log.h"
#include "loaded_library.h"
#include "log_schema.h"
#include "options.h"
#include "store_problem.h"

// The four settings, as a process that has applied no configuration yet has
// them: what qzcfg init seeds, LOG_INFO to the console.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
int __log_level = DYNLOG_LEVEL_INFO;
int __log_to_console = 1;
int __log_to_file = 0;
char __log_file_name[DYNLOG_FILE_NAME_SIZE];
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace qzlog {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

volatile std::sig_atomic_t reapply_wanted = 0;

void on_hangup(int) { reapply_wanted = 1; }

// Standard input, output and error open (on /dev/null where closed), so that
// the log file never gets one of their numbers. true when standard error
// was open.
bool keep_standard_descriptors() {
  bool error_open = true;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    if (fd == STDERR_FILENO) error_open = false;
    if (open("/dev/null", O_RDWR) != fd) return error_open;
  }
  return error_open;
}

class Logger {
 public:
  Logger(const Options &options, bool console_open)
      : options_(options), console_open_(console_open) {}

  // Applies the module's configuration, when one is named; false when the
  // store cannot be opened (the library has said so, and qzlog why).
  bool start() {
    if (options_.module.empty()) return true;
    return reconnect_and_apply();
  }
  // A SIGHUP opens the store anew before applying, so a store replaced by a
  // rename, or one that did not exist at start, is read.
  void reapply_if_wanted() {
    if (reapply_wanted == 0 || options_.module.empty()) return;
    reapply_wanted = 0;
    reconnect_and_apply();
  }
  void finish() {
    if (store_open_) dynlog_lib_uninit();
  }

  // Logs one message; false when a destination did not take it.
  bool log(const std::string &text) {
    const bool passes = options_.level >= __atomic_load_n(&__log_level, __ATOMIC_RELAXED);
    const bool console = __log_to_console != 0;
    watch_begin(console);
    log_printf(options_.level, options_.source.c_str(), options_.line, "%s\n", text.c_str());
    const LineOutcome outcome = watch_end();
    bool ok = true;
    const bool console_missed = passes && console && (!console_open_ || !outcome.console_written);
    if (outcome.console_failed || console_missed) {
      ok = false;
      say_once(&console_said_, "a line did not reach standard error");
    }
    if (outcome.file_failed) {
      ok = false;
      say_once(&file_said_,
               "a line did not reach the log file " +
                   std::string(__log_file_name, strnlen(__log_file_name, sizeof __log_file_name)));
    }
    return ok;
  }

 private:
  static void say_once(bool *said, const std::string &what) {
    if (*said) return;
    *said = true;
    say(what);
  }
  // qzlog's own word on standard error, which may be the full pipe that
  // refused the line: written only when it takes the text within a second,
  // so that qzlog never waits for ever where the library gave up.
  static void say(const std::string &what) {
    const std::string text = "qzlog: " + what + "\n";
    struct pollfd pfd = {STDERR_FILENO, POLLOUT, 0};
    if (text.size() > PIPE_BUF || poll(&pfd, 1, 1000) != 1 || (pfd.revents & POLLOUT) == 0) return;
    const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
    static_cast<void>(written);
  }

  const Options &options_;
  const bool console_open_;
  bool reconnect_and_apply() {
    if (store_open_) dynlog_lib_uninit();
    store_open_ = dynlog_lib_init() == 0;
    if (!store_open_) {
      say(store_problem());
      return false;
    }
    name_default_file();
    set_log_level(true, options_.module.c_str(), options_.exec.c_str());
    return true;
  }
  // An apply that turns the file on with an empty name logs its notice of
  // the default name while the earlier name is in place: an empty one would
  // make the notice's file copy fail ("Failed to open the log file" on
  // standard output). With the file off the name is not used, and qzlog
  // takes the default name for EXEC beforehand, so that the notice goes into
  // the file the apply chooses.
  void name_default_file() {
    if (__log_to_file != 0 || __log_file_name[0] != '\0') return;
    std::string name = logschema::kDefaultFileNameTemplate;
    name.replace(name.find("%s"), 2, options_.exec);
    name.copy(__log_file_name, sizeof __log_file_name - 1);
  }

  bool store_open_ = false;
  bool console_said_ = false;
  bool file_said_ = false;
};

// Each line of standard input, its newline taken off; a last line without
// one counts too. Between lines, a SIGHUP re-applies the configuration.
bool log_standard_input(Logger *logger) {
  bool ok = true;
  std::string pending;
  char buf[4096];
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buf, sizeof buf);
    if (got < 0 && errno == EINTR) {
      logger->reapply_if_wanted();
      continue;
    }
    if (got <= 0) break;
    pending.append(buf, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      logger->reapply_if_wanted();
      if (!logger->log(pending.substr(start, end - start))) ok = false;
    }
    pending.erase(0, start);
  }
  if (!pending.empty() && !logger->log(pending)) ok = false;
  return ok;
}

std::string joined(const std::vector<std::string> &words) {
  std::string text;
  for (const std::string &w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

// Each line of the message, as standard input's are logged: a newline at
// the end ends the last line; an empty message is one empty line.
bool log_message(Logger *logger, const std::string &text) {
  bool ok = true;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    logger->reapply_if_wanted();
    if (!logger->log(text.substr(start, end - start))) ok = false;
  }
  if ((start < text.size() || text.empty()) && !logger->log(text.substr(start))) ok = false;
  return ok;
}

int print_version() {
  std::cout << "qzlog " QZLOG_VERSION "\n";
  const LoadedLibrary library = loaded_library();
  if (library.path.empty()) {
    std::cout << "libqzdynlog: not loaded\n";
    return kExitFailed;
  }
  if (library.identification.empty()) {
    std::cout << "libqzdynlog of no identified version (" << library.path << ")\n";
  } else {
    std::cout << library.identification << " (" << library.path << ")\n";
  }
  return kExitOk;
}

int run(int argc, char **argv) {
  Options options;
  const std::string error = parse_options(argc, argv, &options);
  if (!error.empty()) {
    std::cerr << "qzlog: " << error << " (see qzlog --help)\n";
    return kExitUsage;
  }
  if (options.help) {
    std::cout << usage_text();
    return kExitOk;
  }
  if (options.version) return print_version();
  const bool console_open = keep_standard_descriptors();
  struct sigaction hangup = {};
  hangup.sa_handler = on_hangup;  // no SA_RESTART: a read waiting for input returns
  sigemptyset(&hangup.sa_mask);
  sigaction(SIGHUP, &hangup, nullptr);

  Logger logger(options, console_open);
  bool ok = logger.start();
  if (!options.message.empty()) {
    if (!log_message(&logger, joined(options.message))) ok = false;
  } else if (!log_standard_input(&logger)) {
    ok = false;
  }
  logger.finish();
  return ok ? kExitOk : kExitFailed;
}

}  // namespace
}  // namespace qzlog

int main(int argc, char **argv) { return qzlog::run(argc, argv); }
