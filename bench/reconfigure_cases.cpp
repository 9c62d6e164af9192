// SPDX-License-Identifier: MIT
// What a reconfiguration costs a client: an apply through the open store
// connection, and the reconfiguration that opens the connection anew first
// (uninit, init, apply), which also picks up a replaced or late store.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "dyn_log.h"
#include "log_store_fields.h"
#include "scratch_folder.h"
#include "store_admin.h"

namespace {

// A seeded store (module Telv: LOG_INFO, console off, file off) in a scratch
// folder, named to the library through QZ_STORE for the run.
class BenchStore {
 public:
  BenchStore() {
    dir_ = bench::make_scratch_folder("dls");
    path_ = dir_ + "/store.db";
    if (!qzadmin::create_store(path_).empty() || !logschema::seed_log_defaults(path_).empty() ||
        !qzadmin::set_field(path_, "tavLogCfg", 0, "TelvLogToConsole", qzadmin::FieldType::Bool,
                            "false")
             .empty()) {
      std::abort();
    }
    setenv("QZ_STORE", path_.c_str(), 1);
  }
  ~BenchStore() {
    for (const char *suffix : {"", "-wal", "-shm"}) unlink((path_ + suffix).c_str());
    rmdir(dir_.c_str());
  }

 private:
  std::string dir_;
  std::string path_;
};

void quiet_settings() {
  __log_level = DYNLOG_LEVEL_SILENT;
  __log_to_console = 0;
  __log_to_file = 0;
}

void BM_apply(benchmark::State &state) {
  BenchStore store;
  quiet_settings();
  if (dynlog_lib_init() != 0) std::abort();
  for (auto _ : state) set_log_level(true, "Telv", "bench");
  dynlog_lib_uninit();
}
BENCHMARK(BM_apply);

void BM_reopen_and_apply(benchmark::State &state) {
  BenchStore store;
  quiet_settings();
  if (dynlog_lib_init() != 0) std::abort();
  for (auto _ : state) {
    dynlog_lib_uninit();
    dynlog_lib_init();
    set_log_level(true, "Telv", "bench");
  }
  dynlog_lib_uninit();
}
BENCHMARK(BM_reopen_and_apply);

}  // namespace
