// SPDX-License-Identifier: MIT
#include "running_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "child_process.h"

namespace dyntest {

namespace {

constexpr int kExecFailed = 127;

}  // namespace

RunningProgram::RunningProgram(Built built, const std::string &program,
                               const std::vector<std::string> &args,
                               const std::vector<std::string> &env) {
  std::vector<std::string> argv_text;
  const char *emulator = std::getenv("DYNLOG_TEST_EMULATOR");
  if (built == Built::ByTheBuild && emulator != nullptr) argv_text.emplace_back(emulator);
  argv_text.push_back(program);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  const std::string out_path = dir_.file("out");
  const std::string err_path = dir_.file("err");
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  pid_ = start_child([&] {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(pipe_fds[0], 0);
    dup2(out, 1);
    dup2(err, 2);
    for (const std::string &entry : env) putenv(const_cast<char *>(entry.c_str()));
    std::vector<char *> argv;
    for (std::string &a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    return kExecFailed;
  });
  close(pipe_fds[0]);
  input_ = pipe_fds[1];
}

RunningProgram::~RunningProgram() {
  close_input();
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    wait();
  }
}

bool RunningProgram::started() const {
  if (pid_ <= 0) return false;
  // A program that could not be executed ends at once with kExecFailed.
  for (int i = 0; i < 20; ++i) {
    siginfo_t info = {};
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid_) {
      return !(info.si_code == CLD_EXITED && info.si_status == kExecFailed);
    }
    const timespec pause = {0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return true;
}

void RunningProgram::send(const std::string &text) {
  std::size_t at = 0;
  while (input_ >= 0 && at < text.size()) {
    const ssize_t n = write(input_, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

void RunningProgram::close_input() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

void RunningProgram::signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

bool RunningProgram::wait_for_output(const std::string &text, double seconds, bool from_err) const {
  const int steps = static_cast<int>(seconds * 200);
  for (int i = 0; i <= steps; ++i) {
    if ((from_err ? err() : out()).find(text) != std::string::npos) return true;
    const timespec pause = {0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return false;
}

std::string RunningProgram::out() const { return read_file(dir_.file("out")); }
std::string RunningProgram::err() const { return read_file(dir_.file("err")); }

int RunningProgram::wait() {
  if (pid_ <= 0) return -1;
  const int status = wait_child(pid_);
  pid_ = -1;
  return status;
}

}  // namespace dyntest
