// SPDX-License-Identifier: MIT
// Another user's link in a shared folder, on a kernel that lets an open that
// creates reach it. Since Linux 4.19 the kernel answers such an open
// (O_CREAT, in a sticky folder others may write, of an entry that neither
// the process nor the folder's owner owns) with EACCES itself, whatever
// fs.protected_* say, so that on this machine the kernel refuses the links
// of PlantedFile before the library's own rule is reached. Earlier kernels
// answer ELOOP, as for any link opened with O_NOFOLLOW, and the library then
// looks at the link: the library's opens are seen through its system-call
// hook, which this program defines, and an open with O_CREAT and
// O_NOFOLLOW of a link is answered with ELOOP without reaching the kernel.
// The links' targets are root's file with no other name and a name in
// root's own folder, so that the rule on the link's owner is all that
// refuses them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <string>

#include "captured_output.h"
#include "child_process.h"
#include "dyn_log.h"
#include "line_checks.h"
#include "settings_fixture.h"
#include "syscall_interposer.h"

namespace {

// Opens of a link with O_CREAT and O_NOFOLLOW, answered as an earlier kernel
// answers them.
int links_answered = 0;

bool creates_at_a_link(const dyntest::SyscallArguments &args) {
  constexpr long kCreateNoFollow = O_CREAT | O_NOFOLLOW;
  if ((args.value[2] & kCreateNoFollow) != kCreateNoFollow) return false;
  struct stat st;
  const auto dirfd = static_cast<int>(args.value[0]);
  const auto *name = reinterpret_cast<const char *>(args.value[1]);
  return fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

long interposed(long number, const dyntest::SyscallArguments &args) {
  if (number != SYS_openat || !creates_at_a_link(args)) {
    return dyntest::c_library_syscall(number, args);
  }
  ++links_answered;
  return dyntest::failed_with(ELOOP);
}

}  // namespace

DYNTEST_INTERPOSE_SYSCALL(interposed)

namespace dyntest {
namespace {

constexpr char kOpenFailed[] = "Failed to open the log file \n";

using StickyLink = SettingsTest;

TEST_F(StickyLink, AnotherUsersLinkIsRefusedWhereTheKernelWouldOpenIt) {
  if (geteuid() != 0) GTEST_SKIP() << "planting as another user needs root";
  // The scratch folder is root's; s the shared folder, k a shared folder of
  // root's in it; v root's file, t.log the target of root's own link.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string shared = dir.file("s");
  const std::string below = shared + "/k";
  const std::string victim = dir.file("v");
  const std::string target = dir.file("t.log");
  for (const std::string &folder : {shared, below}) {
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
  }
  write_file(victim, "root's own\n");
  ASSERT_EQ(symlink(target.c_str(), (shared + "/r").c_str()), 0);
  ASSERT_TRUE(as_other_user([&] {
    return symlink(victim.c_str(), (shared + "/a").c_str()) == 0 &&
           symlink(dir.file("n").c_str(), (shared + "/d").c_str()) == 0 &&
           symlink(victim.c_str(), (below + "/a").c_str()) == 0;
  }));
  struct Case {
    const char *what;
    std::string name;
    const char *out;  // what the two messages write on standard output
  };
  const std::string refused = std::string(kOpenFailed) + kOpenFailed;
  const Case cases[] = {
      {"the user's link to root's file", shared + "/a", refused.c_str()},
      {"the user's link to a name in root's folder", shared + "/d", refused.c_str()},
      {"the user's link in root's shared folder below", below + "/a", refused.c_str()},
      {"root's own link", shared + "/r", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    links_answered = 0;
    set_settings(0, 0, 1, c.name);
    const Captured got = capture_output([] {
      log_printf(4, "p.c", 1, "secret\n");
      log_printf(4, "p.c", 2, "secret\n");
    });
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, "");
    EXPECT_GE(links_answered, 2) << "each message's open reached the link";
  }
  EXPECT_EQ(read_file(victim), "root's own\n");
  EXPECT_FALSE(file_exists(dir.file("n")));
  const auto lines = split_lines(read_file(target));
  ASSERT_EQ(lines.size(), 2U) << "root's own link is followed";
  EXPECT_TRUE(is_file_line(lines[1], file_line_tail(getpid(), "p.c", 2, "  ERROR", "secret")));
}

}  // namespace
}  // namespace dyntest
