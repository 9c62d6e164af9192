// SPDX-License-Identifier: MIT
// The floors: the least work each destination could do, by hand.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "bench_support.h"
#include "empty_call.h"

namespace {

using bench::kLine;
using bench::kMessageFormat;

void BM_floor_empty_call(benchmark::State &state) {
  int i = 0;
  for (auto _ : state) {
    bench_empty_call(2, __FILE__, kLine, kMessageFormat, i++);
  }
}
BENCHMARK(BM_floor_empty_call);

void BM_floor_console_write(benchmark::State &state) {
  const std::string line = bench::console_line(__FILE__, 512);
  bench::StderrToNull quiet;
  for (auto _ : state) {
    benchmark::DoNotOptimize(write(STDERR_FILENO, line.data(), line.size()));
  }
}
BENCHMARK(BM_floor_console_write);

void file_floor_loop(benchmark::State &state, const std::string &line, unsigned truncate_every) {
  unsigned i = 0;
  for (auto _ : state) {
    bench::write_file_by_hand(bench::log_path(), line);
    if (++i % truncate_every == 0) truncate(bench::log_path(), 0);
  }
}

void BM_floor_file_calls(benchmark::State &state) {
  if (state.thread_index() == 0) truncate(bench::log_path(), 0);
  file_floor_loop(state, bench::file_line(__FILE__, 512), bench::kTruncateEvery);
}
BENCHMARK(BM_floor_file_calls);
BENCHMARK(BM_floor_file_calls)->ThreadRange(1, 8)->UseRealTime();

void BM_floor_console_and_file(benchmark::State &state) {
  const std::string console = bench::console_line(__FILE__, 512);
  const std::string file = bench::file_line(__FILE__, 512);
  bench::StderrToNull quiet;
  unsigned i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(write(STDERR_FILENO, console.data(), console.size()));
    bench::write_file_by_hand(bench::log_path(), file);
    if (++i % bench::kTruncateEvery == 0) truncate(bench::log_path(), 0);
  }
}
BENCHMARK(BM_floor_console_and_file);

void BM_floor_file_calls_4k(benchmark::State &state) {
  const std::string line =
      bench::file_line(__FILE__, 512, 4096 - bench::file_line(__FILE__, 512).size());
  file_floor_loop(state, line, bench::kTruncateEvery / 32);
}
BENCHMARK(BM_floor_file_calls_4k);

// The long line built once by hand (the prefix copied, the text's length
// found and its bytes copied) and written with the four file calls, in an
// emptied file as the library's case.
void BM_floor_long_line_built_once(benchmark::State &state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string head = bench::file_line(__FILE__, 512);
  const std::string pad(size - head.size(), 'x');
  std::string line(size, '\0');
  for (auto _ : state) {
    const std::size_t head_len = head.size() - 1;  // without its "\n"
    std::memcpy(&line[0], head.data(), head_len);
    const std::size_t pad_len = std::strlen(pad.c_str());
    std::memcpy(&line[head_len], pad.c_str(), pad_len);
    line[head_len + pad_len] = '\n';
    bench::write_file_by_hand(bench::log_path(), line);
    state.PauseTiming();
    truncate(bench::log_path(), 0);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_floor_long_line_built_once)->Arg(64 * 1024)->Arg(1000000 - 64);

std::string process_floor_line;

void write_process_floor_line(int) {
  bench::write_file_by_hand(bench::log_path(), process_floor_line);
}

void BM_floor_file_calls_4_processes(benchmark::State &state) {
  process_floor_line = bench::file_line(__FILE__, 512);
  bench::process_case(state, write_process_floor_line);
}
BENCHMARK(BM_floor_file_calls_4_processes)->UseManualTime()->Unit(benchmark::kMillisecond);

// One rotation by hand: the line's four calls plus the lock, the re-check
// by name, the backup's removal and the rename, each reported on stderr.
void BM_floor_rotation_calls(benchmark::State &state) {
  const std::string line = bench::file_line(__FILE__, 512);
  bench::StderrToNull quiet;
  for (auto _ : state) {
    state.PauseTiming();
    const int grow = open(bench::log_path(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (grow >= 0) {
      benchmark::DoNotOptimize(ftruncate(grow, 1000000 - 16));
      close(grow);
    }
    state.ResumeTiming();
    const int fd = open(bench::log_path(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    benchmark::DoNotOptimize(write(fd, line.data(), line.size()));
    struct stat st;
    benchmark::DoNotOptimize(fstat(fd, &st));
    benchmark::DoNotOptimize(flock(fd, LOCK_EX));
    benchmark::DoNotOptimize(stat(bench::log_path(), &st));
    if (access(bench::backup_path(), F_OK) == 0) {
      benchmark::DoNotOptimize(unlink(bench::backup_path()));
      benchmark::DoNotOptimize(write(STDERR_FILENO, "File remove successfully\n", 25));
    }
    benchmark::DoNotOptimize(rename(bench::log_path(), bench::backup_path()));
    benchmark::DoNotOptimize(write(STDERR_FILENO, "File renamed successfully.\n", 27));
    close(fd);
  }
}
BENCHMARK(BM_floor_rotation_calls);

// The floor of a logger that keeps its file open: one write per line.
void BM_floor_open_file_write(benchmark::State &state) {
  const std::string line = bench::file_line(__FILE__, 512);
  truncate(bench::log_path(), 0);
  const int fd = open(bench::log_path(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  unsigned i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(write(fd, line.data(), line.size()));
    if (++i % bench::kTruncateEvery == 0) benchmark::DoNotOptimize(ftruncate(fd, 0));
  }
  close(fd);
}
BENCHMARK(BM_floor_open_file_write);

}  // namespace
