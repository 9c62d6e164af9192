// SPDX-License-Identifier: MIT
#include "bench_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "alloc_counter.h"
#include "dyn_log.h"
#include "scratch_folder.h"

namespace bench {

namespace {

struct ScratchLog {
  std::string dir = make_scratch_folder("dlb");
  std::string path = dir + "/b.log";
  std::string backup = path + ".1";
  ~ScratchLog() {
    unlink(path.c_str());
    unlink(backup.c_str());
    rmdir(dir.c_str());
  }
};

ScratchLog &scratch() {
  static ScratchLog log;
  return log;
}

std::string timestamp_now() {
  const std::time_t now = std::time(nullptr);
  struct tm local = {};
  localtime_r(&now, &local);
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, n);
}

std::string message_text(int number, std::size_t pad) {
  char text[64];
  std::snprintf(text, sizeof text, "benchmark message number %d with some text", number);
  return std::string(text) + std::string(pad, 'x');
}

}  // namespace

const char *log_path() { return scratch().path.c_str(); }
const char *backup_path() { return scratch().backup.c_str(); }

void set_settings(int level, bool console, bool file) {
  __atomic_store_n(&__log_level, level, __ATOMIC_RELAXED);
  __log_to_console = console ? 1 : 0;
  __log_to_file = file ? 1 : 0;
  std::snprintf(__log_file_name, sizeof __log_file_name, "%s", log_path());
}

std::string console_line(const char *fname, int number) {
  return std::string(fname) + ": " + std::to_string(kLine) + ": " + kInfoLabel + ": " +
         message_text(number, 0);
}

std::string file_line(const char *fname, int number, std::size_t pad) {
  return timestamp_now() + " (" + std::to_string(getpid()) + "):" + fname + ":" +
         std::to_string(kLine) + "\t" + kInfoLabel + ": " + message_text(number, pad);
}

StderrToNull::StderrToNull() : saved_(dup(STDERR_FILENO)) {
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  dup2(null_fd, STDERR_FILENO);
  close(null_fd);
}

StderrToNull::~StderrToNull() {
  dup2(saved_, STDERR_FILENO);
  close(saved_);
}

AllocationCount::AllocationCount() : start_(bench_thread_allocations()) {}

void AllocationCount::report(benchmark::State &state) const {
  state.counters["allocs/msg"] = benchmark::Counter(
      static_cast<double>(bench_thread_allocations() - start_), benchmark::Counter::kAvgIterations);
}

void write_file_by_hand(const char *name, const std::string &line) {
  const int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  benchmark::DoNotOptimize(write(fd, line.data(), line.size()));
  struct stat st;
  benchmark::DoNotOptimize(fstat(fd, &st));
  close(fd);
}

double run_in_processes(int processes, int lines_each, void (*writer)(int number)) {
  int gate[2];
  if (pipe(gate) != 0) return 0;
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(gate[1]);
      char byte;
      while (read(gate[0], &byte, 1) < 0) {
      }
      for (int i = 0; i < lines_each; ++i) {
        writer(i);
        if ((static_cast<unsigned>(i) + 1) % kTruncateEvery == 0) truncate(log_path(), 0);
      }
      _exit(0);
    }
    if (pid > 0) children.push_back(pid);
  }
  close(gate[0]);
  const auto start = std::chrono::steady_clock::now();
  close(gate[1]);
  for (const pid_t pid : children) {
    int status;
    waitpid(pid, &status, 0);
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

void process_case(benchmark::State &state, void (*writer)(int number)) {
  constexpr int kProcesses = 4;
  constexpr int kLinesEach = 4000;
  double seconds = 0;
  for (auto _ : state) {
    const double took = run_in_processes(kProcesses, kLinesEach, writer);
    state.SetIterationTime(took);
    seconds += took;
  }
  const double lines = static_cast<double>(state.iterations()) * kProcesses * kLinesEach;
  state.counters["lines/s"] = benchmark::Counter(seconds > 0 ? lines / seconds : 0);
  state.counters["ns/msg"] = benchmark::Counter(lines > 0 ? seconds * 1e9 / lines : 0);
}

}  // namespace bench
