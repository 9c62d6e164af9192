/*
 * numbered_writer - logs numbered lines through the library into one file,
 * from several processes and threads at a steady pace, for the shipping test.
 *
 *   numbered_writer load FILE PROCESSES THREADS LINES RATE
 *       Forks PROCESSES writers of THREADS threads each; every thread logs
 *       LINES lines, so that all of them together log RATE lines a second.
 *       Prints "writer K pid P" for each writer process, then waits for them.
 *   numbered_writer samples FILE
 *       Logs one line of each shape that a line parser must handle.
 *
 * A numbered line's message is exactly kMessageBytes bytes with its newline:
 *   "w<K>.<T> n=<N> " padded with '.' to the length, level (N % 4) + 1,
 *   source "numbered_writer.c", line number N.
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "dyn_log.h"

int __log_level = DYNLOG_LEVEL_DEBUG;
int __log_to_console = 0;
int __log_to_file = 1;
char __log_file_name[DYNLOG_FILE_NAME_SIZE];

enum { kMessageBytes = 100, kBurst = 16 };

struct writer {
  int process;
  int thread;
  long lines;
  double rate; /* lines a second of this thread */
  struct timespec start;
};

static void add_seconds(struct timespec *t, double seconds) {
  long long ns = (long long)t->tv_nsec + (long long)(seconds * 1e9);
  t->tv_sec += (time_t)(ns / 1000000000LL);
  t->tv_nsec = (long)(ns % 1000000000LL);
}

/* Sleeps until line `n` of the thread is due. The pace is kept from the
 * common start, so a writer that was held up catches up instead of drifting. */
static void wait_until_due(const struct writer *w, long n) {
  struct timespec due = w->start;
  add_seconds(&due, (double)n / w->rate);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, NULL) == EINTR) {
  }
}

static void *write_lines(void *arg) {
  const struct writer *w = arg;
  char message[kMessageBytes + 1];
  for (long n = 0; n < w->lines; ++n) {
    if (n % kBurst == 0) wait_until_due(w, n);
    int head = snprintf(message, sizeof message, "w%d.%d n=%ld ", w->process, w->thread, n);
    memset(message + head, '.', (size_t)(kMessageBytes - 1 - head));
    message[kMessageBytes - 1] = '\n';
    message[kMessageBytes] = '\0';
    log_printf((int)(n % 4) + 1, "numbered_writer.c", (int)n, "%s", message);
  }
  return NULL;
}

static int run_writer_process(int process, int threads, long lines, double rate,
                              struct timespec start) {
  pthread_t ids[64];
  struct writer writers[64];
  for (int t = 0; t < threads; ++t) {
    writers[t] = (struct writer){process, t, lines, rate, start};
    if (pthread_create(&ids[t], NULL, write_lines, &writers[t]) != 0) return 1;
  }
  for (int t = 0; t < threads; ++t) pthread_join(ids[t], NULL);
  return 0;
}

static int run_load(int processes, int threads, long lines, double total_rate) {
  if (processes < 1 || processes > 64 || threads < 1 || threads > 64 || lines < 1 ||
      total_rate <= 0) {
    fprintf(stderr, "numbered_writer: bad load arguments\n");
    return 2;
  }
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  add_seconds(&start, 0.05); /* every writer starts at the same moment */
  const double rate = total_rate / (processes * threads);
  pid_t pids[64];
  for (int p = 0; p < processes; ++p) {
    fflush(stdout);
    pids[p] = fork();
    if (pids[p] < 0) return 1;
    if (pids[p] == 0) _exit(run_writer_process(p, threads, lines, rate, start));
    printf("writer %d pid %ld\n", p, (long)pids[p]);
  }
  fflush(stdout);
  int failed = 0;
  for (int p = 0; p < processes; ++p) {
    int status = 0;
    if (waitpid(pids[p], &status, 0) != pids[p] || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      failed = 1;
  }
  return failed;
}

/* One line of each shape: every label, a level above 4, a null source name, a
 * colon in the source name, extreme line numbers, a tab and a look-alike
 * prefix inside the message, an empty message, bytes outside ASCII. */
static void log_samples(void) {
  log_printf(DYNLOG_LEVEL_DEBUG, "main.c", 42, "debug %d\n", 1);
  log_printf(DYNLOG_LEVEL_INFO, "main.c", 43, "info\n");
  log_printf(DYNLOG_LEVEL_WARNING, "main.c", 44, "disk almost full\n");
  log_printf(DYNLOG_LEVEL_ERROR, "main.c", 45, "cannot open %s\n", "/dev/x");
  log_printf(9, "src/a.c", 0, "level above four\n");
  log_printf(DYNLOG_LEVEL_INFO, NULL, 7, "null source name\n");
  log_printf(DYNLOG_LEVEL_INFO, "odd:name.c", -7, "colon in the source name\n");
  log_printf(DYNLOG_LEVEL_ERROR, "b.c", INT_MAX, "tab\there: x.c:12\t  ERROR: not a field\n");
  log_printf(DYNLOG_LEVEL_DEBUG, "c.c", INT_MIN, "\n");
  log_printf(DYNLOG_LEVEL_WARNING, "d.c", 1,
             "temp\xc3\xa9rature 25 \xc2\xb0"
             "C (%d%%)\n",
             80);
}

int main(int argc, char **argv) {
  if (argc >= 3 && strlen(argv[2]) >= sizeof __log_file_name) {
    fprintf(stderr, "numbered_writer: log file name longer than %d characters\n",
            (int)sizeof __log_file_name - 1);
    return 2;
  }
  if (argc == 3 && strcmp(argv[1], "samples") == 0) {
    strcpy(__log_file_name, argv[2]);
    log_samples();
    return 0;
  }
  if (argc == 7 && strcmp(argv[1], "load") == 0) {
    strcpy(__log_file_name, argv[2]);
    return run_load(atoi(argv[3]), atoi(argv[4]), atol(argv[5]), atof(argv[6]));
  }
  fprintf(stderr,
          "usage: numbered_writer load FILE PROCESSES THREADS LINES RATE\n"
          "       numbered_writer samples FILE\n");
  return 2;
}
