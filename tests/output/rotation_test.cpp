// Rotation of the log file once it grows past 1,000,000 bytes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST_F(Rotation, FailedRenameIsRetriedAfterEveryMessageAndLoggingGoesOn) {
  // A non-empty folder in the backup's place can neither be removed nor
  // replaced by the rename, even for root.
  ASSERT_EQ(mkdir(backup_path.c_str(), 0755), 0);
  write_file(backup_path + "/keep", "x");
  write_file(log_path, std::string(kLimit, 'p') + "\n");
  const std::string attempt = std::string(kRemoveFailed) + kRenameFailed;
  for (int i = 0; i < 3; ++i) {
    const Captured got = capture_output([&] { log_printf(4, "r", i, "still here\n"); });
    EXPECT_EQ(got.err, attempt) << "attempt " << i;
  }
  const auto lines = split_lines(read_file(log_path));
  ASSERT_EQ(lines.size(), 4U);
  EXPECT_TRUE(
      is_file_line(lines.back(), file_line_tail(getpid(), "r", 2, "  ERROR", "still here")));

  // Once the obstacle is gone, the next message rotates.
  ASSERT_EQ(std::system(("rm -rf " + backup_path).c_str()), 0);
  const Captured got = capture_output([&] { log_printf(4, "r", 9, "rotates\n"); });
  EXPECT_EQ(got.err, kRenamed);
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

}  // namespace
}  // namespace dyntest
