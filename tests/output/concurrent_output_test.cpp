// SPDX-License-Identifier: MIT
// Many threads and processes writing one log file: every line whole, none
// lost, none interleaved.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "dyn_log.h"
#include "line_checks.h"
#include "settings_fixture.h"

namespace dyntest {
namespace {

using ConcurrentOutput = SettingsTest;

constexpr int kLinesPerWriter = 1000;
// Long enough that a torn write would show, short enough to stay clear of
// rotation: 8 writers x 1000 lines x ~75 bytes.
const std::string kPayload(24, 'z');

void write_lines(int writer) {
  for (int seq = 0; seq < kLinesPerWriter; ++seq) {
    log_printf(2, "w.c", writer, "w%d s%d %s\n", writer, seq, kPayload.c_str());
  }
}

// Checks that the file holds, for each (pid, writer), every sequence number
// exactly once and in order, each line whole.
void expect_every_line_once(const std::string &text, const std::set<pid_t> &pids, int writers) {
  const auto lines = split_lines(text);
  ASSERT_EQ(lines.size(), pids.size() * writers * kLinesPerWriter);
  std::map<std::pair<pid_t, int>, int> next_seq;
  for (const std::string &line : lines) {
    int pid = 0;
    int writer = 0;
    int lineno = 0;
    int seq = 0;
    char payload[64] = {};
    ASSERT_EQ(std::sscanf(line.c_str() + 19, " (%d):w.c:%d\t   INFO: w%d s%d %63s", &pid, &lineno,
                          &writer, &seq, payload),
              5)
        << line;
    ASSERT_TRUE(is_file_line(line, file_line_tail(pid, "w.c", writer, "   INFO",
                                                  "w" + std::to_string(writer) + " s" +
                                                      std::to_string(seq) + " " + kPayload)));
    ASSERT_EQ(pids.count(pid), 1U) << line;
    ASSERT_EQ(seq, next_seq[std::make_pair(pid, writer)]++) << line;
  }
}

TEST_F(ConcurrentOutput, EightThreadsShareOneFile) {
  set_settings(0, 0, 1, log_path);
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(write_lines, t);
  for (std::thread &t : threads) t.join();
  expect_every_line_once(read_file(log_path), {getpid()}, kThreads);
}

TEST_F(ConcurrentOutput, FourProcessesShareOneFile) {
  set_settings(0, 0, 1, log_path);
  constexpr int kProcesses = 4;
  constexpr int kThreadsEach = 2;
  std::set<pid_t> pids;
  for (int p = 0; p < kProcesses; ++p) {
    pids.insert(start_child([] {
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreadsEach; ++t) threads.emplace_back(write_lines, t);
      for (std::thread &t : threads) t.join();
      return 0;
    }));
  }
  for (pid_t pid : pids) EXPECT_EQ(wait_child(pid), 0);
  expect_every_line_once(read_file(log_path), pids, kThreadsEach);
}

}  // namespace
}  // namespace dyntest
