// SPDX-License-Identifier: MIT
// libqzdynlog's own cases: every destination, filtered messages, threads,
// processes and rotation.
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "bench_support.h"
#include "dyn_log.h"

namespace {

using bench::kLine;
using bench::kMessageFormat;

constexpr int kLevelInfo = DYNLOG_LEVEL_INFO;

void log_one(int number) { log_printf(kLevelInfo, __FILE__, kLine, kMessageFormat, number); }

// Runs the loop of a case that emits lines, with the file kept short.
void emit_lines(benchmark::State &state) {
  bench::AllocationCount allocations;
  unsigned i = 0;
  for (auto _ : state) {
    log_one(static_cast<int>(i & 1023));
    if (++i % bench::kTruncateEvery == 0) truncate(bench::log_path(), 0);
  }
  allocations.report(state);
}

void BM_filtered_log_printf(benchmark::State &state) {
  bench::set_settings(DYNLOG_LEVEL_SILENT, true, true);
  int i = 0;
  for (auto _ : state) {
    log_printf(kLevelInfo, __FILE__, kLine, kMessageFormat, i++);
  }
}
BENCHMARK(BM_filtered_log_printf);

void BM_filtered_shorthand(benchmark::State &state) {
  bench::set_settings(DYNLOG_LEVEL_SILENT, true, true);
  int i = 0;
  for (auto _ : state) {
    DYNLOG_INFO(kMessageFormat, i++);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_filtered_shorthand);

void BM_console_line(benchmark::State &state) {
  bench::set_settings(DYNLOG_LEVEL_DEBUG, true, false);
  bench::StderrToNull quiet;
  emit_lines(state);
}
BENCHMARK(BM_console_line);

void BM_file_line(benchmark::State &state) {
  // Another thread's rotation (when the threads cut the file back unevenly)
  // reports on stderr.
  std::unique_ptr<bench::StderrToNull> quiet;
  if (state.thread_index() == 0) {
    bench::set_settings(DYNLOG_LEVEL_DEBUG, false, true);
    truncate(bench::log_path(), 0);
    quiet = std::make_unique<bench::StderrToNull>();
  }
  emit_lines(state);
}
BENCHMARK(BM_file_line);
BENCHMARK(BM_file_line)->ThreadRange(1, 8)->UseRealTime();

void BM_console_and_file_line(benchmark::State &state) {
  bench::set_settings(DYNLOG_LEVEL_DEBUG, true, true);
  bench::StderrToNull quiet;
  emit_lines(state);
}
BENCHMARK(BM_console_and_file_line);

// A 4 KiB line: still built without the heap.
void BM_file_line_4k(benchmark::State &state) {
  bench::set_settings(DYNLOG_LEVEL_DEBUG, false, true);
  const std::string pad(4096 - bench::file_line(__FILE__, 512).size(), 'x');
  bench::StderrToNull quiet;
  bench::AllocationCount allocations;
  unsigned i = 0;
  for (auto _ : state) {
    log_printf(kLevelInfo, __FILE__, kLine, "benchmark message number %d with some text%s", 512,
               pad.c_str());
    if (++i % (bench::kTruncateEvery / 32) == 0) truncate(bench::log_path(), 0);
  }
  allocations.report(state);
}
BENCHMARK(BM_file_line_4k);

// Lines past the line buffer, of the argument's size, each in an emptied
// file (which it never rotates).
void BM_file_line_long(benchmark::State &state) {
  bench::set_settings(DYNLOG_LEVEL_DEBUG, false, true);
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string pad(size - bench::file_line(__FILE__, 512).size(), 'x');
  for (auto _ : state) {
    log_printf(kLevelInfo, __FILE__, kLine, "benchmark message number %d with some text%s", 512,
               pad.c_str());
    state.PauseTiming();
    truncate(bench::log_path(), 0);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_file_line_long)->Arg(64 * 1024)->Arg(1000000 - 64);

void BM_file_line_4_processes(benchmark::State &state) {
  bench::set_settings(DYNLOG_LEVEL_DEBUG, false, true);
  bench::StderrToNull quiet;
  bench::process_case(state, log_one);
}
BENCHMARK(BM_file_line_4_processes)->UseManualTime()->Unit(benchmark::kMillisecond);

// Grows the file at the name to just under the rotation limit, so that the
// next line rotates it; the backup from the last iteration is still there.
void grow_to_limit() {
  const int fd = open(bench::log_path(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) {
    benchmark::DoNotOptimize(ftruncate(fd, 1000000 - 16));
    close(fd);
  }
}

void BM_rotating_line(benchmark::State &state) {
  bench::set_settings(DYNLOG_LEVEL_DEBUG, false, true);
  bench::StderrToNull quiet;
  bench::AllocationCount allocations;
  for (auto _ : state) {
    state.PauseTiming();
    grow_to_limit();
    state.ResumeTiming();
    log_one(512);
  }
  allocations.report(state);
}
BENCHMARK(BM_rotating_line);

}  // namespace
