// SPDX-License-Identifier: MIT
// A log file already past 2 GiB (a 32-bit off_t could not even give its size)
// is rotated by the next message, like any file past the rotation size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dyn_log.h"

namespace {

constexpr off_t kLargeSize = (off_t{2} << 30) + 4096;

// A short-named folder under /tmp (the log file name must fit in 31 chars),
// removed with the files named here when the test ends.
class LargeFileRotation : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/dl2gXXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    log_ = dir_ + "/log";
    rotated_ = log_ + ".1";
  }
  void TearDown() override {
    __log_to_file = 0;
    if (dir_.empty()) return;
    unlink(log_.c_str());
    unlink(rotated_.c_str());
    unlink((dir_ + "/probe").c_str());
    rmdir(dir_.c_str());
  }

  // True when a file of the given size takes (almost) no room on disk here.
  bool holes_supported(const std::string &path, off_t size) {
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    if (fd < 0) return false;
    struct stat st = {};
    const bool sparse = ftruncate(fd, size) == 0 && fstat(fd, &st) == 0 && st.st_size == size &&
                        st.st_blocks * 512 < size / 2;
    close(fd);
    return sparse;
  }

  std::string dir_, log_, rotated_;
};

long long size_of(const std::string &path) {
  struct stat st = {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

std::string read_from(const std::string &path, off_t offset) {
  std::string bytes;
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return bytes;
  char buf[512];
  ssize_t n;
  while ((n = pread(fd, buf, sizeof buf, offset)) > 0) {
    bytes.append(buf, static_cast<size_t>(n));
    offset += n;
  }
  close(fd);
  return bytes;
}

// "YYYY-mm-dd HH:MM:SS": digits where the layout has digits.
bool is_timestamp(const std::string &text) {
  const std::string layout = "dddd-dd-dd dd:dd:dd";
  if (text.size() != layout.size()) return false;
  for (size_t i = 0; i < layout.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (layout[i] == 'd' ? !digit : text[i] != layout[i]) return false;
  }
  return true;
}

TEST_F(LargeFileRotation, FilePast2GiBIsRotatedAfterTheNextMessage) {
  struct statvfs fs = {};
  ASSERT_EQ(statvfs(dir_.c_str(), &fs), 0);
  if (static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < (1u << 20)) {
    GTEST_SKIP() << "less than 1 MiB free in /tmp";
  }
  if (!holes_supported(dir_ + "/probe", 1 << 20)) {
    GTEST_SKIP() << "/tmp does not keep sparse files";
  }
  const int fd = open(log_.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, kLargeSize), 0);
  close(fd);
  ASSERT_EQ(size_of(log_), static_cast<long long>(kLargeSize));

  ASSERT_LT(log_.size(), sizeof __log_file_name);
  std::snprintf(__log_file_name, sizeof __log_file_name, "%s", log_.c_str());
  __log_level = 0;
  __log_to_console = 0;
  __log_to_file = 1;
  log_printf(2, "t.c", 1, "x\n");

  EXPECT_EQ(size_of(log_), -1) << "the file was not rotated";
  EXPECT_GT(size_of(rotated_), static_cast<long long>(kLargeSize));
  const std::string line = read_from(rotated_, kLargeSize);
  const std::string rest = " (" + std::to_string(getpid()) + "):t.c:1\t   INFO: x\n";
  ASSERT_EQ(line.size(), 19 + rest.size()) << line;
  EXPECT_TRUE(is_timestamp(line.substr(0, 19))) << line;
  EXPECT_EQ(line.substr(19), rest);
}

}  // namespace
