// SPDX-License-Identifier: MIT
// The file facts output reads from the kernel (dev, inode, size, links,
// mode, owner), on the library's objects: the same for a descriptor and for
// its name, and the same as the C library's fstat says, for each kind of
// file the log file's name may lead to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "output/file_status.h"
#include "scratch_dir.h"

namespace dyntest {
namespace {

using dynlog::file_status;
using dynlog::FileStatus;

struct StatusCase {
  const char *what;
  // Makes the file at path; false when it cannot be made here.
  bool (*make)(const std::string &path);
};

bool regular_with_bytes(const std::string &path) {
  write_file(path, std::string(1234567, 'x'));
  return chmod(path.c_str(), 0640) == 0;
}

bool linked_twice(const std::string &path) {
  write_file(path, "line\n");
  return link(path.c_str(), (path + ".other").c_str()) == 0;
}

bool fifo(const std::string &path) { return mkfifo(path.c_str(), 0620) == 0; }

// Another user's file, the case the rules of a shared folder refuse.
bool owned_by_another_user(const std::string &path) {
  write_file(path, "x");
  return geteuid() == 0 && chown(path.c_str(), 65534, 65534) == 0;
}

const StatusCase kCases[] = {
    {"a regular file of 1,234,567 bytes, mode 0640", regular_with_bytes},
    {"a file with two links", linked_twice},
    {"a FIFO", fifo},
    {"a file of user 65534", owned_by_another_user},
};

TEST(FileStatus, DescriptorAndNameAgreeWithTheCLibrary) {
  for (const StatusCase &c : kCases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = dir.file("f");
    if (!c.make(path)) {
      std::printf("not made here: %s\n", c.what);
      continue;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat expected;
    ASSERT_EQ(fstat(fd, &expected), 0);
    FileStatus by_fd{};
    FileStatus by_name{};
    ASSERT_TRUE(file_status(fd, &by_fd));
    ASSERT_TRUE(file_status(path.c_str(), &by_name));
    close(fd);
    for (const FileStatus &got : {by_fd, by_name}) {
      EXPECT_EQ(got.dev, expected.st_dev);
      EXPECT_EQ(got.ino, expected.st_ino);
      EXPECT_EQ(got.size, static_cast<long long>(expected.st_size));
      EXPECT_EQ(got.nlink, static_cast<unsigned>(expected.st_nlink));
      EXPECT_EQ(got.mode, expected.st_mode);
      EXPECT_EQ(got.uid, expected.st_uid);
    }
  }
}

TEST(FileStatus, AClosedDescriptorFailsWithEbadf) {
  FileStatus st{};
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  close(fd);
  errno = 0;
  EXPECT_FALSE(file_status(fd, &st));
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace dyntest
