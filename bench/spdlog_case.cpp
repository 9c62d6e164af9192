// SPDX-License-Identifier: MIT
// A peer: spdlog's file sink, flushed after every message. It keeps its file
// open, so each line costs it one write where libqzdynlog pays four calls.
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include "bench_support.h"

namespace {

void BM_spdlog_file_line(benchmark::State &state) {
  truncate(bench::log_path(), 0);
  auto logger = spdlog::basic_logger_mt("bench", bench::log_path());
  logger->set_pattern("%Y-%m-%d %H:%M:%S (%P):%v");
  logger->flush_on(spdlog::level::trace);
  bench::AllocationCount allocations;
  unsigned i = 0;
  for (auto _ : state) {
    logger->info("bench/spdlog_case.cpp:42\t   INFO: benchmark message number {} with some text",
                 i & 1023);
    if (++i % bench::kTruncateEvery == 0) truncate(bench::log_path(), 0);
  }
  allocations.report(state);
  spdlog::drop("bench");
}
BENCHMARK(BM_spdlog_file_line);

}  // namespace
