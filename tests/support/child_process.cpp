// SPDX-License-Identifier: MIT
#include "child_process.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "scratch_dir.h"

namespace dyntest {

pid_t start_child(const std::function<int()> &body) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

int wait_child(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

int run_in_child(const std::function<int()> &body) { return wait_child(start_child(body)); }

bool as_other_user(const std::function<bool()> &body) {
  return run_as_other_user([&] { return body() ? 0 : 1; }) == 0;
}

int run_as_other_user(const std::function<int()> &body) {
  return run_in_child([&] {
    if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) return kNotOtherUser;
    return body();
  });
}

int open_descriptors() {
  int n = 0;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    static_cast<void>(entry);
    ++n;
  }
  return n;
}

int in_private_tmp(const std::function<int()> &body) {
  return run_in_child([&] {
    if (unshare(CLONE_NEWNS) != 0) return kNoPrivateTmp;
    // Nothing mounted here reaches the machine's namespace.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("dynlog-tmp", "/tmp", "tmpfs", 0, "mode=0755") != 0) {
      return kNoPrivateTmp;
    }
    return body();
  });
}

ProgramResult run_program(const std::string &program, const std::vector<std::string> &args,
                          const std::vector<std::string> &env, const ProgramStreams &streams) {
  ScratchDir dir;
  const std::string out_path = dir.file("out");
  const std::string err_path = dir.file("err");
  const std::string in_path = dir.file("in");
  write_file(in_path, streams.input);
  std::vector<std::string> argv_text;
  if (const char *emulator = std::getenv("DYNLOG_TEST_EMULATOR")) argv_text.emplace_back(emulator);
  argv_text.push_back(program);
  argv_text.insert(argv_text.end(), args.begin(), args.end());

  const pid_t pid = start_child([&] {
    const int in = open(in_path.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = streams.error_fd >= 0 ? streams.error_fd
                    : streams.error_to.empty()
                        ? open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                        : open(streams.error_to.c_str(), O_WRONLY | O_APPEND);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (const std::string &entry : env) {
      if (entry.find('=') == std::string::npos)
        unsetenv(entry.c_str());
      else
        putenv(const_cast<char *>(entry.c_str()));
    }
    std::vector<char *> argv;
    for (std::string &a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    return 127;
  });
  ProgramResult result;
  result.status = wait_child(pid);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

}  // namespace dyntest
