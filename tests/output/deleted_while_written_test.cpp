// SPDX-License-Identifier: MIT
// A log file deleted between the open and the write, at every message (as
// another process's rotation may remove it): the line is written again to
// the file the name then opens, and neither the deleted file's descriptor
// nor a folder's is left open. The library's system calls are seen through
// its system-call hook, which this program defines: the file at the
// name is removed just before each message's first write to the log file,
// and the open that follows is made, or answered with ENOSPC.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "captured_output.h"
#include "child_process.h"
#include "dyn_log.h"
#include "line_checks.h"
#include "settings_fixture.h"
#include "syscall_interposer.h"

namespace {

// The log file's path while the test logs to it, else null.
const char *log_file = nullptr;
// Whether the open after a removal fails (ENOSPC, answered without reaching
// the kernel).
bool second_open_fails = false;
// Opens of the log file for writing in the message being written, set to 0
// before it, and in all; the descriptor of the message's first open, until
// its first write.
int message_opens = 0;
int log_opens = 0;
long first_open = -1;
// Removals of the log file made before such a write.
int removals = 0;

// An open for writing of a name whose last part is the log file's.
bool opens_the_log_file(const dyntest::SyscallArguments &args) {
  if ((args.value[2] & O_ACCMODE) != O_WRONLY) return false;
  const auto *name = reinterpret_cast<const char *>(args.value[1]);
  const char *leaf = std::strrchr(name, '/');
  return std::strcmp(leaf != nullptr ? leaf + 1 : name, std::strrchr(log_file, '/') + 1) == 0;
}

long interposed(long number, const dyntest::SyscallArguments &args) {
  if (log_file == nullptr) return dyntest::c_library_syscall(number, args);
  if (number == SYS_write && args.value[0] == first_open) {
    first_open = -1;
    if (unlink(log_file) == 0) ++removals;
  }
  const bool log_open = number == SYS_openat && opens_the_log_file(args);
  if (log_open) {
    ++log_opens;
    if (++message_opens == 2 && second_open_fails) return dyntest::failed_with(ENOSPC);
  }
  const long result = dyntest::c_library_syscall(number, args);
  if (log_open && message_opens == 1) first_open = result;
  return result;
}

}  // namespace

DYNTEST_INTERPOSE_SYSCALL(interposed)

namespace dyntest {
namespace {

TEST(DeletedWhileWritten, EachLineIsWrittenAgainAndNoDescriptorStaysOpen) {
  if (geteuid() != 0) GTEST_SKIP() << "a /tmp of the test's own needs root";
  // /tmp an ordinary folder of the child's own, s a shared folder in it and
  // k a folder of root's in that: the file opened by its name, by its path
  // without following and checked, and walked through the folders'
  // descriptors; each with the open after the removal made and failing.
  struct Case {
    const char *name;
    bool second_open_fails;
  };
  constexpr Case kCases[] = {
      {"/tmp/a.log", false}, {"/tmp/s/a.log", false}, {"/tmp/s/k/a.log", false},
      {"/tmp/a.log", true},  {"/tmp/s/a.log", true},  {"/tmp/s/k/a.log", true},
  };
  constexpr int kMessages = 5;
  const int status = in_private_tmp([&] {
    if (mkdir("/tmp/s", 0755) != 0 || chmod("/tmp/s", 01777) != 0 || mkdir("/tmp/s/k", 0755) != 0) {
      return 2;
    }
    int failed = 10;
    for (const Case &c : kCases) {
      set_settings(0, 0, 1, c.name);
      second_open_fails = c.second_open_fails;
      log_opens = 0;
      removals = 0;
      const int before = open_descriptors();
      log_file = c.name;
      const Captured got = capture_output([] {
        for (int i = 0; i < kMessages; ++i) {
          message_opens = 0;
          log_printf(4, "d.c", i, "kept\n");
        }
      });
      log_file = nullptr;
      if (removals != kMessages || log_opens != 2 * kMessages) return failed;
      if (got.out != "" || got.err != "") return failed + 10;
      if (open_descriptors() != before) return failed + 20;
      // The file at the name holds the last message's line, written again;
      // where that open failed, nothing is at the name.
      if (c.second_open_fails) {
        if (file_exists(c.name)) return failed + 30;
      } else {
        const auto lines = split_lines(read_file(c.name));
        if (lines.size() != 1 ||
            !is_file_line(lines[0],
                          file_line_tail(getpid(), "d.c", kMessages - 1, "  ERROR", "kept"))) {
          return failed + 30;
        }
      }
      ++failed;
    }
    return 0;
  });
  if (status == kNoPrivateTmp) GTEST_SKIP() << "no mount namespace of a test's own here";
  EXPECT_EQ(status, 0) << "2: not set up; for case n (by its name, in the shared folder, below "
                          "it; the same with the second open failing): 10 + n: not removed "
                          "before each message's first write or not opened again; 20 + n: an "
                          "open failure or a text; 30 + n: a descriptor left open; 40 + n: not "
                          "the last line written again, or a file where its open failed";
}

}  // namespace
}  // namespace dyntest
