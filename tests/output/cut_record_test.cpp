// SPDX-License-Identifier: MIT
// A line cut short, by a writer killed in the middle of its write or by a
// full file system, never hides the next record, whichever process writes
// it: split at the record heads found inside lines, by the rule and the
// pattern docs/shipping.md gives for shippers (read from it), every
// line another process logged after the cut is a record of its own, whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "child_process.h"
#include "dyn_log.h"
#include "line_checks.h"
#include "scratch_dir.h"
#include "settings_fixture.h"
#include "test_scale.h"

namespace dyntest {
namespace {

// The shipping document's pattern of a dated record head met inside a
// line: its indented line, "\t" standing for a tab.
std::string documented_head_pattern() {
  std::ifstream document(DYNLOG_SHIPPING_DOC);
  for (std::string line; std::getline(document, line);) {
    if (line.rfind("    [0-9]{4}-", 0) == 0 && line.find("DEBUG|") != std::string::npos) {
      std::string pattern = line.substr(4);
      for (std::size_t at; (at = pattern.find("\\t")) != std::string::npos;) {
        pattern.replace(at, 2, "\t");
      }
      return pattern;
    }
  }
  return "";
}

class RecordSplitter {
 public:
  RecordSplitter() {
    const std::string pattern = documented_head_pattern();
    ok_ = !pattern.empty() && regcomp(&head_, pattern.c_str(), REG_EXTENDED) == 0;
  }
  ~RecordSplitter() {
    if (ok_) regfree(&head_);
  }
  RecordSplitter(const RecordSplitter &) = delete;
  RecordSplitter &operator=(const RecordSplitter &) = delete;
  bool ok() const { return ok_; }

  // The records of one line: split where a head starts after its first
  // character.
  std::vector<std::string> split(std::string line) const {
    std::vector<std::string> records;
    regmatch_t m;
    while (line.size() > 1 && regexec(&head_, line.c_str() + 1, 1, &m, 0) == 0) {
      const auto at = static_cast<std::size_t>(m.rm_so) + 1;
      records.push_back(line.substr(0, at));
      line.erase(0, at);
    }
    records.push_back(line);
    return records;
  }

 private:
  regex_t head_;
  bool ok_ = false;
};

struct Records {
  std::vector<std::string> all;
  int split_lines = 0;  // lines that held more than one record
};

Records records_of(const RecordSplitter &splitter, const std::string &text) {
  Records got;
  for (const std::string &line : split_lines(text)) {
    const auto parts = splitter.split(line);
    if (parts.size() > 1) ++got.split_lines;
    got.all.insert(got.all.end(), parts.begin(), parts.end());
  }
  return got;
}

// How many of the records are exactly the file line with this tail.
int whole_records(const Records &records, const std::string &tail) {
  int found = 0;
  for (const std::string &record : records.all) {
    found += record.size() == tail.size() + 19 && is_file_line(record, tail) ? 1 : 0;
  }
  return found;
}

std::string numbered(int n) { return "numbered " + std::to_string(n); }

class CutRecord : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    ASSERT_TRUE(splitter.ok()) << "no record head pattern in " << DYNLOG_SHIPPING_DOC;
  }
  RecordSplitter splitter;
};

constexpr int kNotAllowed = 77;

// Runs body in a child with a mount namespace of its own and a tmpfs of the
// size given mounted at folder (the kernel copies a write into tmpfs a page
// at a time, and stops between pages for SIGKILL). Returns the child's
// status, or kNotAllowed.
int in_tmpfs(const std::string &folder, const char *size, const std::function<int()> &body) {
  if (mkdir(folder.c_str(), 0700) != 0) return 1;
  return run_in_child([&] {
    const std::string options = std::string("size=") + size;
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      return kNotAllowed;
    }
    return body();
  });
}

// A line the library made, logged into the scratch file, then appended to
// log with one write, as the library appends it: the file at log then
// grows past the rotation limit without being rotated.
bool append_library_line(const std::string &log, const std::string &scratch, int level,
                         const char *fname, int lineno, const std::string &message) {
  set_settings(0, 0, 1, scratch);
  log_printf(level, fname, lineno, "%s\n", message.c_str());
  const std::string line = read_file(scratch);
  unlink(scratch.c_str());
  const int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  const bool written =
      fd >= 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  if (fd >= 0) close(fd);
  return written;
}

// A writer process is killed (SIGKILL) in the middle of a 256 KiB line, at
// a place chosen at random, again and again; after each kill this process
// appends a numbered line, which runs on from the killed writer's cut line.
// Both are lines the library made (append_library_line): the killed writer
// writes its line up to the cut and waits there to be killed, so that every
// kill cuts a line whatever the machine's load, and 200 of them take the
// file past the rotation limit unrotated.
TEST_F(CutRecord, KilledWritersNeverHideTheNextRecord) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::string mounted = dir.file("tmpfs");
  const std::string copy = dir.file("copy");
  const int rounds = scaled(200, 50);
  const int status = in_tmpfs(mounted, "128m", [&] {
    const std::string log = mounted + "/a.log";
    const std::string scratch = mounted + "/line";
    if (!append_library_line(scratch + ".long", scratch, 3, "killed.c", 1,
                             std::string(256 * 1024, 'k'))) {
      return 1;
    }
    const std::string line = read_file(scratch + ".long");
    unsigned seed = static_cast<unsigned>(getpid());
    for (int n = 0; n < rounds; ++n) {
      // The writer is killed in the middle of its line, at a place of the
      // test's choosing: it writes the line up to there, says so, and waits
      // for its end.
      const std::size_t cut_at = 1 + rand_r(&seed) % (line.size() - 1);
      int ready[2];
      if (pipe(ready) != 0) return 2;
      const pid_t killed = fork();
      if (killed < 0) return 2;
      if (killed == 0) {
        close(ready[0]);
        const int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
        if (write(fd, line.data(), cut_at) != static_cast<ssize_t>(cut_at)) _exit(1);
        (void)write(ready[1], "r", 1);
        pause();
        _exit(0);
      }
      close(ready[1]);
      char byte;
      if (read(ready[0], &byte, 1) != 1) return 3;
      close(ready[0]);
      kill(killed, SIGKILL);
      if (wait_child(killed) != 128 + SIGKILL) return 4;
      if (!append_library_line(log, scratch, 2, "next.c", n, numbered(n))) return 5;
    }
    write_file(copy, read_file(log));
    write_file(copy + ".pid", std::to_string(getpid()));
    return 0;
  });
  if (status == kNotAllowed) GTEST_SKIP() << "no mount namespace or tmpfs allowed here";
  ASSERT_EQ(status, 0);
  const Records records = records_of(splitter, read_file(copy));
  const pid_t pid = std::stoi(read_file(copy + ".pid"));
  for (int n = 0; n < rounds; ++n) {
    EXPECT_EQ(whole_records(records, file_line_tail(pid, "next.c", n, "   INFO", numbered(n))), 1)
        << "line " << n << " is not a record of its own";
  }
  EXPECT_EQ(records.split_lines, rounds) << "every kill cut a line";
  std::cout << "[          ] " << rounds << " writers killed, " << records.split_lines
            << " lines cut short and run on from\n";
}

// Processes share a log file on a file system that fills up: one's line is
// cut short where the space ends, and once space is freed another process's
// line runs on from it. Root only: a tmpfs in a mount namespace of its own.
TEST_F(CutRecord, AFullDiskSharedByProcessesNeverHidesTheNextRecord) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  const std::string small = dir.file("small");
  const std::string log = small + "/a.log";
  const std::string copy = dir.file("copy");
  constexpr int kRounds = 10;
  const int status = in_tmpfs(small, "64k", [&] {
    set_settings(0, 0, 1, log);
    std::string pids;  // of the processes that logged the next lines
    const std::string filler = small + "/filler";
    const std::string cut(3000, 'c');
    for (int n = 0; n < kRounds; ++n) {
      // Fill what is left; every other round leave a page, less than the
      // next line needs.
      write_file(filler, "");
      const int fd = open(filler.c_str(), O_WRONLY | O_APPEND);
      const std::string page(4096, 'f');
      while (write(fd, page.data(), page.size()) > 0) {
      }
      close(fd);
      if (n % 2 == 0) truncate(filler.c_str(), file_size(filler) - 4096);
      // The cut line, from a process of its own; then another process's.
      const pid_t cutter = start_child([&] {
        log_printf(4, "full.c", n, "%s\n", cut.c_str());
        return 0;
      });
      if (wait_child(cutter) != 0) return 1;
      unlink(filler.c_str());
      const pid_t next = start_child([&] {
        log_printf(2, "next.c", n, "%s\n", numbered(n).c_str());
        return 0;
      });
      if (wait_child(next) != 0) return 2;
      pids += std::to_string(next) + "\n";
    }
    write_file(copy, read_file(log));
    write_file(copy + ".pids", pids);
    return 0;
  });
  if (status == kNotAllowed) GTEST_SKIP() << "no mount namespace or tmpfs allowed here";
  ASSERT_EQ(status, 0);
  const Records records = records_of(splitter, read_file(copy));
  EXPECT_GT(records.split_lines, 0) << "no line was cut short and run on from";
  const auto pids = split_lines(read_file(copy + ".pids"));
  ASSERT_EQ(pids.size(), static_cast<std::size_t>(kRounds));
  for (int n = 0; n < kRounds; ++n) {
    EXPECT_EQ(whole_records(
                  records, file_line_tail(std::stoi(pids[n]), "next.c", n, "   INFO", numbered(n))),
              1)
        << "line " << n << " is not a record of its own";
  }
  std::cout << "[          ] " << records.split_lines << " of " << kRounds
            << " lines cut short by the full disk were run on from\n";
}

}  // namespace
}  // namespace dyntest
