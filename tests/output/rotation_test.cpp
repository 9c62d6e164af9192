// SPDX-License-Identifier: MIT
// Rotation of the log file once it grows past 1,000,000 bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "captured_output.h"
#include "child_process.h"
#include "dyn_log.h"
#include "line_checks.h"
#include "settings_fixture.h"

namespace dyntest {
namespace {

constexpr long long kLimit = 1000000;
constexpr char kRenamed[] = "File renamed successfully.\n";
constexpr char kRemoved[] = "File remove successfully\n";
constexpr char kRemoveFailed[] = "Error: unable to remove the file\n";
constexpr char kRenameFailed[] =
    "Unable to rename files. Please check files exist and you have permissions to modify "
    "files.\n";
constexpr char kEmptied[] = "Log file emptied: no backup could be made.\n";

class Rotation : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    backup_path = log_path + ".1";
    set_settings(0, 0, 1, log_path);
  }

  // The file line "m\n" from this test takes this many bytes.
  std::size_t line_bytes() {
    unlink(log_path.c_str());
    log_printf(2, "r", 1, "m\n");
    const long long size = file_size(log_path);
    unlink(log_path.c_str());
    return static_cast<std::size_t>(size);
  }

  std::string backup_path;
};

TEST_F(Rotation, ExactlyTheLimitStaysAndTheNextMessageRotates) {
  for (const bool with_backup : {false, true}) {
    const std::size_t line = line_bytes();
    write_file(log_path, std::string(kLimit - line - 1, 'p') + "\n");
    if (with_backup)
      write_file(backup_path, "old generation\n");
    else
      unlink(backup_path.c_str());

    Captured got = capture_output([&] { log_printf(2, "r", 1, "m\n"); });
    ASSERT_EQ(file_size(log_path), kLimit) << "the line must fill the file exactly";
    EXPECT_EQ(got.err, "");

    got = capture_output([&] { log_printf(2, "r", 2, "over\n"); });
    EXPECT_EQ(got.err, with_backup ? std::string(kRemoved) + kRenamed : std::string(kRenamed));
    EXPECT_FALSE(file_exists(log_path));
    const auto lines = split_lines(read_file(backup_path));
    ASSERT_GE(lines.size(), 2U);
    EXPECT_TRUE(is_file_line(lines.back(), file_line_tail(getpid(), "r", 2, "   INFO", "over")))
        << "the message that passes the limit ends the backup";

    log_printf(2, "r", 3, "fresh\n");
    const auto fresh = split_lines(read_file(log_path));
    ASSERT_EQ(fresh.size(), 1U);
    EXPECT_TRUE(is_file_line(fresh[0], file_line_tail(getpid(), "r", 3, "   INFO", "fresh")));
  }
}

TEST_F(Rotation, NamesThatRotateAsAnyOther) {
  // The longest name a setting holds, whose backup's name is longer; a link
  // in an ordinary folder, whose target is what is measured.
  const std::string longest = dir.path() + "/" + std::string(30 - dir.path().size(), 'n');
  ASSERT_EQ(longest.size(), 31U);
  const std::string target = dir.file("target.log");
  const std::string link = dir.file("link.log");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  struct Case {
    const char *what;
    std::string name;
    std::string measured;  // the file the name leads to
  };
  const Case cases[] = {
      {"a name of 31 characters", longest, longest},
      {"a link in an ordinary folder", link, target},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    write_file(c.measured, std::string(kLimit, 'p'));
    set_settings(0, 0, 1, c.name);
    const Captured got = capture_output([&] { log_printf(2, "r", 1, "m\n"); });
    EXPECT_EQ(got.err, kRenamed);
    struct stat backup;
    EXPECT_EQ(lstat((c.name + ".1").c_str(), &backup), 0) << "no backup";
  }
}

TEST_F(Rotation, RotationTextsIgnoreTheConsoleSwitchAndLevels) {
  write_file(log_path, std::string(kLimit + 1, 'p'));
  set_settings(0, 0, 1, log_path);
  const Captured got = capture_output([&] { log_printf(1, "r", 1, "m\n"); });
  EXPECT_EQ(got.err, kRenamed);
  EXPECT_EQ(got.out, "");
}

TEST_F(Rotation, NoSizeCheckWithTheFileDestinationOff) {
  write_file(log_path, std::string(kLimit + 10, 'p'));
  set_settings(0, 1, 0, log_path);
  const Captured got = capture_output([&] { log_printf(2, "r", 1, "m\n"); });
  EXPECT_EQ(got.err, console_line("r", 1, "   INFO", "m\n"));
  EXPECT_EQ(file_size(log_path), kLimit + 10);
  EXPECT_FALSE(file_exists(backup_path));
}

TEST_F(Rotation, AMessageOfOneMegabyteEndsTheBackup) {
  const std::string big(1 << 20, 'b');
  const Captured got = capture_output([&] { log_printf(2, "r", 1, "%s\n", big.c_str()); });
  EXPECT_EQ(got.err, kRenamed);
  const auto lines = split_lines(read_file(backup_path));
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_TRUE(is_file_line(lines[0], file_line_tail(getpid(), "r", 1, "   INFO", big)));
}

TEST_F(Rotation, ALogThatCannotBeMovedAsideIsEmptiedAndStaysBounded) {
  // A non-empty folder in the backup's place can neither be removed nor
  // replaced by the rename, even for root. The log file is emptied instead,
  // once each time it passes the limit, and never grows past the limit by
  // more than the line that passed it.
  ASSERT_EQ(mkdir(backup_path.c_str(), 0755), 0);
  write_file(backup_path + "/keep", "x");
  const std::string failed = std::string(kRemoveFailed) + kRenameFailed + kEmptied;
  const std::string big(64 * 1024, 'b');
  std::string err;
  long long largest = 0;
  for (int i = 0; i < 40; ++i) {
    err += capture_output([&] { log_printf(4, "r", i, "%s\n", big.c_str()); }).err;
    largest = std::max(largest, file_size(log_path));
  }
  EXPECT_LE(largest, kLimit + static_cast<long long>(big.size()) + 100);
  EXPECT_EQ(err, failed + failed) << "about 2.6 MB: emptied twice, reported each time";
  EXPECT_EQ(read_file(backup_path + "/keep"), "x");

  // The line that passed the limit went with the rest; the next starts the
  // emptied file.
  write_file(log_path, std::string(kLimit, 'p') + "\n");
  Captured got = capture_output([&] { log_printf(4, "r", 1, "passes\n"); });
  EXPECT_EQ(got.err, failed);
  EXPECT_EQ(file_size(log_path), 0);
  got = capture_output([&] { log_printf(4, "r", 2, "still here\n"); });
  EXPECT_EQ(got.err, "");
  const auto lines = split_lines(read_file(log_path));
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_TRUE(
      is_file_line(lines.back(), file_line_tail(getpid(), "r", 2, "  ERROR", "still here")));

  // Once the obstacle is gone, a file over the limit rotates again.
  ASSERT_EQ(std::system(("rm -rf " + backup_path).c_str()), 0);
  write_file(log_path, std::string(kLimit, 'p') + "\n");
  got = capture_output([&] { log_printf(4, "r", 9, "rotates\n"); });
  EXPECT_EQ(got.err, kRenamed);
  const auto backup = split_lines(read_file(backup_path));
  ASSERT_EQ(backup.size(), 2U);
  EXPECT_TRUE(is_file_line(backup[1], file_line_tail(getpid(), "r", 9, "  ERROR", "rotates")));
}

TEST_F(Rotation, AMessageWhoseOpenFailedStillRotates) {
  write_file(log_path, std::string(kLimit + 1, 'p'));
  // With no descriptor left to open, the message's own open fails while the
  // file's status can still be read.
  const int status = run_in_child([&] {
    const Captured got = capture_output([&] {
      struct rlimit old;
      getrlimit(RLIMIT_NOFILE, &old);
      const struct rlimit none = {0, old.rlim_max};
      setrlimit(RLIMIT_NOFILE, &none);
      log_printf(2, "r", 1, "lost\n");
      setrlimit(RLIMIT_NOFILE, &old);
    });
    return got.out == "Failed to open the log file \n" && got.err == kRenamed ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(file_exists(log_path));
  EXPECT_EQ(file_size(backup_path), kLimit + 1);
}

TEST_F(Rotation, AMessageWhoseOpenFailedLeavesNoDescriptorBehind) {
  if (geteuid() != 0) GTEST_SKIP() << "a file another user cannot write needs root";
  // Another user may read the file over the limit but neither write it nor
  // rename it: every message's open fails, and each rotation attempt takes
  // the lock through a read-only descriptor, which must be closed again, or
  // the next attempt waits for ever on the lock it left taken.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  write_file(log_path, std::string(kLimit + 1, 'p'));
  ASSERT_EQ(chmod(log_path.c_str(), 0644), 0);
  const std::string out_path = dir.file("child-out");
  const std::string err_path = dir.file("child-err");
  const int status = run_in_child([&] {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (setgid(65534) != 0 || setuid(65534) != 0) return 2;
    alarm(20);
    const auto descriptors = [] {
      int n = 0;
      for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        static_cast<void>(entry);
        ++n;
      }
      return n;
    };
    const int before = descriptors();
    for (int i = 0; i < 3; ++i) log_printf(2, "r", i, "lost\n");
    return descriptors() == before ? 0 : 3;
  });
  ASSERT_EQ(status, 0) << "3: a descriptor left open; 142: the next message hung";
  std::string out;
  std::string err;
  for (int i = 0; i < 3; ++i) {
    out += "Failed to open the log file \n";
    err += kRenameFailed;
  }
  EXPECT_EQ(read_file(out_path), out);
  EXPECT_EQ(read_file(err_path), err);
}

TEST_F(Rotation, OnlyARegularFileIsRotated) {
  // A folder at the log file's name, grown past the limit: the message's
  // open fails, and the folder is left where it is. A tmpfs counts 20 bytes
  // an entry whatever its name, so the folder takes 50,000 entries there,
  // each a costly system call when emulated: they are made and removed
  // relative to the folder, with names short enough for the kernel to keep
  // within its directory entry (a longer one is an allocation more), and the
  // size is looked at every 64 of them.
  ASSERT_EQ(mkdir(log_path.c_str(), 0755), 0);
  const int folder = open(log_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  const std::string entry_name(24, 'e');
  const auto entry = [&entry_name](int i) { return std::to_string(i) + entry_name; };
  int made = 0;
  int refused = 0;  // the errno of an entry that could not be made
  for (struct stat st; made < 200000 && refused == 0; ++made) {
    if (made % 64 == 0 && fstat(folder, &st) == 0 && st.st_size > kLimit) break;
    if (symlinkat("x", folder, entry(made).c_str()) != 0) refused = errno;
  }
  const bool grown = refused == 0 && file_size(log_path) > kLimit;
  if (grown) {
    const Captured got = capture_output([&] { log_printf(2, "r", 1, "m\n"); });
    EXPECT_EQ(got.out, "Failed to open the log file \n");
    EXPECT_EQ(got.err, "");
    EXPECT_FALSE(file_exists(backup_path));
  }
  for (int i = 0; i < made; ++i) unlinkat(folder, entry(i).c_str(), 0);
  close(folder);
  ASSERT_EQ(refused, 0) << "an entry of the folder could not be made: " << std::strerror(refused);
  if (!grown) GTEST_SKIP() << "folders here do not grow past the limit";
}

}  // namespace
}  // namespace dyntest
