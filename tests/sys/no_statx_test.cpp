// SPDX-License-Identifier: MIT
// A kernel without statx (before 4.11), or a sandbox whose seccomp filter
// refuses it: the library reads a file's status the older way, so a message
// to a shared folder is still written and a file over the limit still
// rotates.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <iostream>
#include <string>

#include "captured_output.h"
#include "child_process.h"
#include "dyn_log.h"
#include "line_checks.h"
#include "settings_fixture.h"
#include "syscall_interposer.h"

namespace {

// The errno with which the library's statx calls, seen by the hook,
// fail; 0 while they go to the kernel.
int statx_refused_with = 0;

}  // namespace

// The library's system calls, seen here (sys/system_call_hook.h): where no
// seccomp filter can be installed (qemu's user mode refuses them), a statx
// the kernel does not have is made here.
namespace {

long interposed(long number, const dyntest::SyscallArguments &args) {
  if (number == SYS_statx && statx_refused_with != 0) {
    errno = statx_refused_with;
    return -1;
  }
  return dyntest::c_library_syscall(number, args);
}

}  // namespace

DYNTEST_INTERPOSE_SYSCALL(interposed)

namespace dyntest {
namespace {

constexpr int kCannotRefuse = 77;
constexpr long long kLimit = 1000000;
constexpr char kRenamed[] = "File renamed successfully.\n";

// True when this process's statx calls now fail with error: by a seccomp
// filter that answers statx so, or by the library's system-call hook.
bool refuse_statx(int error, bool by_filter) {
  if (by_filter) {
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_statx, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & 0xffff)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {sizeof filter / sizeof filter[0], filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      return false;
    }
  } else {
    statx_refused_with = error;
  }
  struct statx record;
  // As the library makes it: through the hook when it is the hook that
  // refuses.
  const long done = by_filter
                        ? syscall(SYS_statx, AT_FDCWD, "/", 0, STATX_SIZE, &record)
                        : dynlog_system_call(SYS_statx, AT_FDCWD, reinterpret_cast<long>("/"), 0,
                                             STATX_SIZE, reinterpret_cast<long>(&record), 0);
  return done != 0 && errno == error;
}

class NoStatx : public SettingsTest {};

TEST_F(NoStatx, SharedFoldersAndRotationWorkWithoutIt) {
  const std::string shared = dir.file("shared");
  ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  struct Case {
    const char *what;
    int error;
    bool by_filter;
  };
  const Case cases[] = {
      {"a seccomp filter that says the call does not exist", ENOSYS, true},
      {"a seccomp filter that refuses the call", EPERM, true},
      {"a kernel without the call", ENOSYS, false},
  };
  int ran = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in_shared = shared + "/new.log";
    unlink(in_shared.c_str());
    unlink((log_path + ".1").c_str());
    write_file(log_path, std::string(kLimit - 1, 'p') + "\n");
    const pid_t child = start_child([&] {
      if (!refuse_statx(c.error, c.by_filter)) return kCannotRefuse;
      set_settings(0, 0, 1, in_shared);
      Captured got = capture_output([] { log_printf(4, "s.c", 1, "shared\n"); });
      if (got.out != "") return 1;
      set_settings(0, 0, 1, log_path);
      got = capture_output([] { log_printf(4, "s.c", 2, "passes\n"); });
      return got.err == kRenamed ? 0 : 2;
    });
    const int status = wait_child(child);
    if (status == kCannotRefuse) {
      std::cout << "note: " << c.what << " cannot be had here\n";
      continue;
    }
    ++ran;
    EXPECT_EQ(status, 0) << "1: the shared folder's file refused; 2: no rotation";
    const auto lines = split_lines(read_file(in_shared));
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_TRUE(is_file_line(lines[0], file_line_tail(child, "s.c", 1, "  ERROR", "shared")));
    const auto rotated = split_lines(read_file(log_path + ".1"));
    ASSERT_FALSE(rotated.empty());
    EXPECT_TRUE(is_file_line(rotated.back(), file_line_tail(child, "s.c", 2, "  ERROR", "passes")));
  }
  if (ran == 0) GTEST_SKIP() << "statx cannot be refused here";
}

}  // namespace
}  // namespace dyntest
