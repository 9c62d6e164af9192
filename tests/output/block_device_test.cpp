// SPDX-License-Identifier: MIT
// A block device is never written as a log file, wherever it is: a name the
// store gave (/dev/sda), a link to one in an ordinary folder. The library's
// opens are seen through its system-call hook (sys/system_call_hook.h),
// which this program defines: one that would open a block device for writing is counted and
// answered with ENXIO without reaching the kernel, so that no device is
// touched whatever the library does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <string>

#include "captured_output.h"
#include "child_process.h"
#include "dyn_log.h"
#include "settings_fixture.h"
#include "syscall_interposer.h"

namespace {

// Opens of a block device for writing that the library tried.
int device_opens = 0;

bool opens_a_block_device_for_writing(const dyntest::SyscallArguments &args) {
  if ((args.value[2] & O_ACCMODE) == O_RDONLY || (args.value[2] & O_PATH) != 0) return false;
  struct stat st;
  const auto dirfd = static_cast<int>(args.value[0]);
  const auto *name = reinterpret_cast<const char *>(args.value[1]);
  return fstatat(dirfd, name, &st, 0) == 0 && S_ISBLK(st.st_mode);
}

}  // namespace

namespace {

long interposed(long number, const dyntest::SyscallArguments &args) {
  if (number == SYS_openat && opens_a_block_device_for_writing(args)) {
    ++device_opens;
    errno = ENXIO;
    return -1;
  }
  return dyntest::c_library_syscall(number, args);
}

}  // namespace

DYNTEST_INTERPOSE_SYSCALL(interposed)

namespace dyntest {
namespace {

TEST(BlockDevice, IsNeverOpenedForWritingByNameOrThroughALink) {
  if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  // In an ordinary folder, where nothing else is checked: /tmp of the
  // child's own, not sticky. The node's numbers are a loop device's, which
  // the interposer keeps from ever being opened.
  const int status = in_private_tmp([] {
    const std::string node = "/tmp/sda";
    const std::string link = "/tmp/to-sda";
    if (mknod(node.c_str(), S_IFBLK | 0600, makedev(7, 200)) != 0 ||
        symlink(node.c_str(), link.c_str()) != 0) {
      return 2;
    }
    int failed = 10;
    for (const std::string &name : {node, link}) {
      set_settings(0, 0, 1, name);
      const Captured got = capture_output([] {
        log_printf(4, "p.c", 1, "one\n");
        log_printf(4, "p.c", 2, "two\n");
      });
      if (got.out != "Failed to open the log file \nFailed to open the log file \n") return failed;
      if (device_opens != 0) return failed + 10;
      ++failed;
    }
    return 0;
  });
  if (status == kNoPrivateTmp) GTEST_SKIP() << "no mount namespace of a test's own here";
  EXPECT_EQ(status, 0) << "2: not set up; 10 + n: name n (the node, a link to it) not refused "
                          "with the open-failure text; 20 + n: the device opened for writing";
}

}  // namespace
}  // namespace dyntest
