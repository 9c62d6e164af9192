/* SPDX-License-Identifier: MIT */
/*
 * telv_demo - a client process of module "Telv".
 *
 * Defines the four logging settings, opens the store connection, applies its
 * configuration, and logs at every level from several threads. On SIGHUP it
 * opens the connection anew and applies its configuration again, so whatever
 * was changed in the store takes effect, even a store that was replaced by
 * another file or that did not exist yet when the demo started; on SIGTERM
 * or SIGINT, or after the given number of seconds, it closes the connection
 * and exits.
 *
 *   telv_demo [seconds]        (default 60; the store comes from QZ_STORE)
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "dyn_log.h"

/* The settings belong to the client. Until the first apply, warnings and
 * errors go to the console. */
int __log_level = DYNLOG_LEVEL_WARNING;
int __log_to_console = 1;
int __log_to_file = 0;
char __log_file_name[DYNLOG_FILE_NAME_SIZE];

enum { kWorkers = 3, kTickMs = 250 };

static int stopping; /* read and written with relaxed atomics */

static void sleep_ms(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

static void *worker(void *arg) {
  const int id = (int)(long)arg;
  unsigned tick = 0;
  while (!__atomic_load_n(&stopping, __ATOMIC_RELAXED)) {
    DYNLOG_DEBUG("worker %d: tick %u, debug detail\n", id, tick);
    DYNLOG_INFO("worker %d: tick %u, status normal\n", id, tick);
    if (tick % 4 == 0) DYNLOG_WARNING("worker %d: tick %u, queue is filling\n", id, tick);
    if (tick % 8 == 0) DYNLOG_ERROR("worker %d: tick %u, request failed\n", id, tick);
    ++tick;
    sleep_ms(kTickMs);
  }
  return NULL;
}

/* Whether the store connection is open. The main thread alone configures. */
static int connected;

/* Opens the store connection anew and applies the configuration: a
 * connection reads the store file it opened, and a replaced file (written
 * elsewhere and renamed over the old one, as configuration tools do) is only
 * read through a new one. Without a store the settings stay as they are, and
 * the next reconfiguration tries again. */
static void reconfigure(const char *name) {
  if (connected) dynlog_lib_uninit();
  connected = dynlog_lib_init() == 0;
  if (connected) set_log_level(true, "Telv", name);
}

static const char *base_name(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash != NULL ? slash + 1 : path;
}

int main(int argc, char **argv) {
  const long seconds = argc > 1 ? strtol(argv[1], NULL, 10) : 60;
  const char *name = base_name(argv[0]);
  sigset_t signals;
  pthread_t workers[kWorkers];
  struct timespec deadline;
  int i;

  /* Signals are taken by the main thread alone, outside any handler. */
  sigemptyset(&signals);
  sigaddset(&signals, SIGHUP);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, NULL);

  reconfigure(name);
  for (i = 0; i < kWorkers; ++i) pthread_create(&workers[i], NULL, worker, (void *)(long)i);

  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += seconds;
  while (!__atomic_load_n(&stopping, __ATOMIC_RELAXED)) {
    const struct timespec wait = {0, 100 * 1000000L};
    struct timespec now;
    const int sig = sigtimedwait(&signals, NULL, &wait);
    if (sig == SIGHUP) {
      log_printf(DYNLOG_LEVEL_INFO, __FILE__, __LINE__, "configuration changed: applying\n");
      reconfigure(name);
    } else if (sig == SIGTERM || sig == SIGINT) {
      __atomic_store_n(&stopping, 1, __ATOMIC_RELAXED);
    }
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec >= deadline.tv_sec) __atomic_store_n(&stopping, 1, __ATOMIC_RELAXED);
  }
  for (i = 0; i < kWorkers; ++i) pthread_join(workers[i], NULL);
  return connected ? dynlog_lib_uninit() : 0;
}
