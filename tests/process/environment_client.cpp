// SPDX-License-Identifier: MIT
// environment_client - a client that the tests run as a set-user-ID program
// and as a plain one, to see which environment variables it follows:
//
//   environment_client LOCKED_STORE LOG_FILE
//
// On standard output, one line each:
//   "apply <init result> level <n> console <0/1> file <0/1> name <text>"
//     dynlog_lib_init (the store qz_init_ex(NULL) finds), then, when it
//     opened one, set_log_level(false, "Telv", "envc"); the settings start
//     as threshold 0, console on, file off, no name
//   "syncs <n>"
//     one level-4 line logged to LOG_FILE alone: how many fdatasync calls it
//     made (this program's system-call hook sees the library's calls)
//   "wait <ms> opened <0/1>"
//     how long qz_init_ex took on LOCKED_STORE, which the test keeps locked
#include <sys/syscall.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "dyn_log.h"
#include "qzapi.h"
#include "syscall_interposer.h"

namespace {

int syncs = 0;

long long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

void set_name(const char *name) {
  std::memset(__log_file_name, 0, sizeof __log_file_name);
  std::strncpy(__log_file_name, name, sizeof __log_file_name - 1);
}

}  // namespace

namespace {

long interposed(long number, const dyntest::SyscallArguments &args) {
  if (number == SYS_fdatasync) ++syncs;
  return dyntest::c_library_syscall(number, args);
}

}  // namespace

DYNTEST_INTERPOSE_SYSCALL(interposed)

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: environment_client LOCKED_STORE LOG_FILE\n");
    return 2;
  }
  __log_level = 0;
  __log_to_console = 1;
  __log_to_file = 0;
  set_name("");
  const int init = dynlog_lib_init();
  if (init == 0) set_log_level(false, "Telv", "envc");
  std::printf("apply %d level %d console %d file %d name %s\n", init, __log_level, __log_to_console,
              __log_to_file, __log_file_name);
  if (init == 0) dynlog_lib_uninit();

  __log_level = 0;
  __log_to_console = 0;
  __log_to_file = 1;
  set_name(argv[2]);
  log_printf(4, "envc", 1, "a line that may be synced\n");
  std::printf("syncs %d\n", syncs);

  const long long start = now_ms();
  void *store = qz_init_ex(argv[1]);
  std::printf("wait %lld opened %d\n", now_ms() - start, store != nullptr ? 1 : 0);
  if (store != nullptr) qz_destroy(store);
  return 0;
}
