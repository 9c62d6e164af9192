// SPDX-License-Identifier: MIT
// Several processes, each with several threads, share one log file while it
// rotates: nothing is lost, torn or written twice, and each rotation happens
// once and drops only the oldest generation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>

#include "child_process.h"
#include "dyn_log.h"
#include "scratch_dir.h"
#include "settings_fixture.h"
#include "test_scale.h"
#include "writer_lines.h"

namespace dyntest {
namespace {

constexpr long long kLimit = 1000000;
constexpr char kRenamed[] = "File renamed successfully.\n";
constexpr char kRemoved[] = "File remove successfully\n";
// What a file line adds to its message: timestamp, pid, source, label.
constexpr std::size_t kLineOverhead = 52;

struct Load {
  int processes;
  int threads;  // per process
  int lines;    // per writer (thread)
  std::size_t payload;

  int writers() const { return processes * threads; }
};

// About total_bytes written by 4 processes x 3 threads; fewer, longer lines
// when DYNLOG_TEST_SCALE asks for less work.
Load load_for(long long total_bytes, int full_lines) {
  Load load = {4, 3, scaled(full_lines, 20), 0};
  const long long line = total_bytes / (static_cast<long long>(load.writers()) * load.lines);
  load.payload = static_cast<std::size_t>(line) - kLineOverhead;
  return load;
}

class SharedRotation : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    backup_path = log_path + ".1";
    set_settings(0, 0, 1, log_path);
  }

  // Runs load; children send descriptors 1 and 2 to output. Returns the
  // children's pids.
  std::set<pid_t> run(const Load &load, const SharedOutput &output) {
    std::set<pid_t> pids;
    for (int p = 0; p < load.processes; ++p) {
      pids.insert(start_child([&] {
        output.adopt();
        run_writer_threads(p * load.threads, load.threads, load.lines, load.payload);
        return 0;
      }));
    }
    for (pid_t pid : pids) EXPECT_EQ(wait_child(pid), 0) << "writer process " << pid;
    return pids;
  }

  // The lines of the backup, then those of the log file.
  WriterLog surviving_lines(const Load &load) {
    WriterLog log;
    read_writer_lines(read_file(backup_path), load.payload, log);
    read_writer_lines(read_file(log_path), load.payload, log);
    for (std::size_t i = 0; i < log.bad_lines.size() && i < 5; ++i) {
      ADD_FAILURE() << "not a whole writer line: \"" << log.bad_lines[i] << "\"";
    }
    EXPECT_TRUE(log.bad_lines.empty()) << log.bad_lines.size() << " bad lines";
    return log;
  }

  std::string backup_path;
};

TEST_F(SharedRotation, OneRotationKeepsEveryLineOnceAndInOrder) {
  const Load load = load_for(1600000, 1200);
  SharedOutput output(dir.file("children.out"));
  const std::set<pid_t> pids = run(load, output);

  EXPECT_EQ(output.text(), kRenamed) << "one rotation, no removal, nothing else";
  EXPECT_GT(file_size(backup_path), kLimit);
  EXPECT_LE(file_size(log_path), kLimit);

  const WriterLog log = surviving_lines(load);
  EXPECT_EQ(log.lines, static_cast<std::size_t>(load.writers()) * load.lines);
  EXPECT_EQ(log.seqs.size(), static_cast<std::size_t>(load.writers()));
  for (const auto &[id, seqs] : log.seqs) {
    EXPECT_EQ(pids.count(id.first), 1U) << "line from unknown pid " << id.first;
    ASSERT_EQ(seqs.size(), static_cast<std::size_t>(load.lines))
        << "pid " << id.first << " writer " << id.second;
    for (int i = 0; i < load.lines; ++i) {
      ASSERT_EQ(seqs[i], i) << "pid " << id.first << " writer " << id.second;
    }
  }
}

TEST_F(SharedRotation, RepeatedRotationsDropOnlyTheOldestGeneration) {
  const Load load = load_for(5000000, 3600);
  SharedOutput output(dir.file("children.out"));
  const std::set<pid_t> pids = run(load, output);

  const std::string out = output.text();
  const std::size_t renamed = count_of(out, kRenamed);
  const std::size_t removed = count_of(out, kRemoved);
  EXPECT_GE(renamed, 3U);
  EXPECT_EQ(removed + 1, renamed) << "every rotation but the first removes the backup";
  EXPECT_EQ(out.size(), renamed * (sizeof kRenamed - 1) + removed * (sizeof kRemoved - 1))
      << "nothing but rotation reports: " << out.substr(0, 500);
  EXPECT_GT(file_size(backup_path), kLimit);
  EXPECT_LE(file_size(log_path), kLimit);

  // Per writer, what survives is its newest lines without a gap: a rotation
  // never drops a generation younger than the backup.
  const WriterLog log = surviving_lines(load);
  EXPECT_GT(log.lines, 0U);
  for (const auto &[id, seqs] : log.seqs) {
    EXPECT_EQ(pids.count(id.first), 1U) << "line from unknown pid " << id.first;
    ASSERT_FALSE(seqs.empty());
    EXPECT_EQ(seqs.back(), load.lines - 1) << "pid " << id.first << " writer " << id.second;
    for (std::size_t i = 1; i < seqs.size(); ++i) {
      ASSERT_EQ(seqs[i], seqs[0] + static_cast<int>(i))
          << "gap or repeat, pid " << id.first << " writer " << id.second;
    }
  }
}

}  // namespace
}  // namespace dyntest
