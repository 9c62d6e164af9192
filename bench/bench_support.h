// SPDX-License-Identifier: MIT
// What the benchmark cases share: the scratch log file, the settings, the
// message every case logs, lines laid out like the library's, and the stderr
// redirection.
#ifndef DYNLOG_BENCH_SUPPORT_H
#define DYNLOG_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

namespace bench {

// Every case logs this message, with the iteration number, from this line.
constexpr char kMessageFormat[] = "benchmark message number %d with some text";
constexpr int kLine = 42;
constexpr char kInfoLabel[] = "   INFO";

// A file that grows by one line per iteration is cut back to empty this
// often, so that it never reaches the rotation limit. Both the library's
// cases and their floors pay it.
constexpr unsigned kTruncateEvery = 2048;

// The log file of this run, in an ordinary folder: "<scratch folder>/b.log"
// (scratch_folder.h: /run/dlb<random>/b.log as root), removed at exit.
const char *log_path();
// The rotation backup beside it, "<log_path()>.1".
const char *backup_path();

// Sets the four logging settings; the file is log_path().
void set_settings(int level, bool console, bool file);

// The console line and the file line the library writes for message number
// 'number' from fname:kLine at level 2, with "pad" characters of message text
// added (for long lines).
std::string console_line(const char *fname, int number);
std::string file_line(const char *fname, int number, std::size_t pad = 0);

// Holds standard error on /dev/null while it lives.
class StderrToNull {
 public:
  StderrToNull();
  ~StderrToNull();
  StderrToNull(const StderrToNull &) = delete;
  StderrToNull &operator=(const StderrToNull &) = delete;

 private:
  int saved_;
};

// Counts this thread's heap allocations over a case and reports them as the
// counter "allocs/msg" (summed over threads, averaged over iterations).
class AllocationCount {
 public:
  AllocationCount();
  void report(benchmark::State &state) const;

 private:
  unsigned long start_;
};

// The floor of a file line: the four system calls of one message done by
// hand (open, one write, fstat, close).
void write_file_by_hand(const char *name, const std::string &line);

// Runs 'writer' in 'processes' child processes at once, each writing
// lines_each lines through it; returns the wall time in seconds from the
// moment they are let go until the last one has exited.
double run_in_processes(int processes, int lines_each, void (*writer)(int number));

// The body of a case that logs from 4 processes at once through 'writer';
// reports the aggregate rate as "lines/s" and "ns/msg".
void process_case(benchmark::State &state, void (*writer)(int number));

}  // namespace bench

#endif
