// SPDX-License-Identifier: MIT
// The naive way a logger could be written with stdio, as the baseline.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "bench_support.h"

namespace {

using bench::kLine;
using bench::kMessageFormat;

__attribute__((format(printf, 4, 5))) void stdio_log(const char *name, const char *fname,
                                                     int lineno, const char *fmt, ...) {
  FILE *file = std::fopen(name, "a+");
  if (file == nullptr) return;
  const std::time_t now = std::time(nullptr);
  struct tm local = {};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::fprintf(file, "%s", stamp);
  std::fprintf(file, " (%d):%s:%d\t%s: ", static_cast<int>(getpid()), fname, lineno,
               bench::kInfoLabel);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(file, fmt, ap);
  va_end(ap);
  std::fflush(file);
  std::fclose(file);
  struct stat st;
  benchmark::DoNotOptimize(stat(name, &st));
}

void BM_stdio_file_line(benchmark::State &state) {
  truncate(bench::log_path(), 0);
  bench::AllocationCount allocations;
  unsigned i = 0;
  for (auto _ : state) {
    stdio_log(bench::log_path(), __FILE__, kLine, kMessageFormat, static_cast<int>(i & 1023));
    if (++i % bench::kTruncateEvery == 0) truncate(bench::log_path(), 0);
  }
  allocations.report(state);
}
BENCHMARK(BM_stdio_file_line);

}  // namespace
