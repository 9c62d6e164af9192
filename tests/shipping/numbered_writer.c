/* SPDX-License-Identifier: MIT */
/*
 * numbered_writer - logs numbered lines through the library into one file,
 * from several processes and threads at a steady pace, for the shipping test.
 *
 *   numbered_writer load FILE PROCESSES THREADS LINES RATE [SCRATCH]
 *       Forks PROCESSES writers of THREADS threads each; every thread logs
 *       LINES lines, so that all of them together log RATE lines a second.
 *       Prints "writer K pid P" for each writer process, then waits for them.
 *       With SCRATCH, one more process, writer number PROCESSES, writes a
 *       line into the backup after every rotation (see run_late_writer),
 *       logging it through the library into the file SCRATCH first, and
 *       prints "late K pid P lines L" once the others are done. With
 *       SCRATCH also, writer number PROCESSES + 1 leaves lines cut short in
 *       the file during the run (see run_cutter), using SCRATCH with a "c"
 *       appended as its scratch file, and prints "cutter K pid P cuts C".
 *   numbered_writer samples FILE
 *       Logs one line of each shape that a line parser must handle.
 *   numbered_writer forged FILE
 *       Logs what a client logs that passes outside text on as given: text
 *       that holds a dated record head, inside the line and after a newline;
 *       then the first once more as a cleaned copy (see log_forged).
 *
 * A numbered line's message is exactly kMessageBytes bytes with its newline:
 *   "w<K>.<T> n=<N> " padded with '.' to the length, level (N % 4) + 1,
 *   source "numbered_writer.c", line number N. The late writer's lines are
 *   numbered the same way, thread 0, N counting the rotations it saw.
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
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

static void log_numbered(int process, int thread, long n) {
  char message[kMessageBytes + 1];
  int head = snprintf(message, sizeof message, "w%d.%d n=%ld ", process, thread, n);
  memset(message + head, '.', (size_t)(kMessageBytes - 1 - head));
  message[kMessageBytes - 1] = '\n';
  message[kMessageBytes] = '\0';
  log_printf((int)(n % 4) + 1, "numbered_writer.c", (int)n, "%s", message);
}

static void *write_lines(void *arg) {
  const struct writer *w = arg;
  for (long n = 0; n < w->lines; ++n) {
    if (n % kBurst == 0) wait_until_due(w, n);
    log_numbered(w->process, w->thread, n);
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

/* Delays between seeing a rotation and writing the late line, taken in turn.
 * 0 is the race as it happens: a process that opened the file just before
 * another one renamed it writes at once. The longer ones give the shipper
 * time to read the backup to its end and go on to the new file first. */
static const int kLateDelaysMs[] = {0, 20, 50, 100, 200};

static void sleep_ms(int ms) {
  struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

/* Waits up to `ms` milliseconds for the parent to close its end of the stop
 * pipe; 1 once it has. */
static int stop_requested(int stop_fd, int ms) {
  struct pollfd p = {stop_fd, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

/* Opens the log file for appending, as the library opens it for a message,
 * waiting while it does not exist (between a rotation and the next message).
 * -1 once a stop is requested meanwhile. */
static int open_log(const char *file, int stop_fd) {
  for (;;) {
    int fd = open(file, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != ENOENT) {
      perror(file);
      exit(1);
    }
    if (stop_requested(stop_fd, 1)) return -1;
  }
}

/* The file held open is no longer the one at its name: it was rotated. */
static int held_file_renamed(int fd, const char *file) {
  struct stat held;
  struct stat named;
  if (fstat(fd, &held) != 0) return 0;
  if (stat(file, &named) != 0) return errno == ENOENT;
  return held.st_ino != named.st_ino || held.st_dev != named.st_dev;
}

/* Logs numbered line n through the library into the scratch file (the
 * process's __log_file_name), then writes its bytes into fd with one write,
 * as the library would have written them into the file it had opened. */
static int write_late_line(int fd, const char *scratch, int process, long n) {
  log_numbered(process, 0, n);
  char line[1024];
  int in = open(scratch, O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  ssize_t got = read(in, line, sizeof line);
  close(in);
  unlink(scratch);
  if (got <= 0 || line[got - 1] != '\n') return -1;
  return write(fd, line, (size_t)got) == got ? 0 : -1;
}

/* Holds the log file open until another process rotates it, then writes one
 * line into it, now the backup, after the line that passed the limit: what a
 * process does that opened the file for a message just before the rename.
 * Then opens the new file and waits for the next rotation, until the stop
 * pipe is closed. */
static int run_late_writer(const char *file, const char *scratch, int process, int stop_fd) {
  strcpy(__log_file_name, scratch);
  long written = 0;
  int fd = open_log(file, stop_fd);
  while (fd >= 0) {
    /* Asked before looking: once the stop is requested no writer is left,
     * so a rotation not seen now never comes. */
    int stopping = stop_requested(stop_fd, 0);
    if (held_file_renamed(fd, file)) {
      sleep_ms(kLateDelaysMs[written % (long)(sizeof kLateDelaysMs / sizeof kLateDelaysMs[0])]);
      int failed = write_late_line(fd, scratch, process, written);
      close(fd);
      if (failed) {
        fprintf(stderr, "numbered_writer: cannot write late line %ld\n", written);
        return 1;
      }
      ++written;
      fd = stopping ? -1 : open_log(file, stop_fd);
    } else if (stopping) {
      close(fd);
      fd = -1;
    } else {
      stop_requested(stop_fd, 1);
    }
  }
  printf("late %d pid %ld lines %ld\n", process, (long)getpid(), written);
  fflush(stdout);
  return 0;
}

/* What a writer killed in the middle of its line (SIGKILL), or cut short by
 * a full file system, leaves: the first part of a library line, without its
 * newline, on which the next record from any process runs on. Every
 * kCutIntervalMs from the common start, kCuts times, logs cut line n through
 * the library into the scratch file, then writes its first bytes into the
 * log file with one write: up to inside the timestamp for even n, a head
 * and part of the message for odd n. Prints "cutter K pid P cuts C". */
enum { kCuts = 20, kCutIntervalMs = 500 };

static int run_cutter(const char *file, const char *scratch, int process, struct timespec start) {
  strcpy(__log_file_name, scratch);
  int cuts = 0;
  for (int n = 0; n < kCuts; ++n) {
    struct timespec due = start;
    add_seconds(&due, (1 + n) * kCutIntervalMs / 1000.0);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, NULL) == EINTR) {
    }
    log_printf(DYNLOG_LEVEL_ERROR, "cut.c", n, "cut short %d %s\n", n,
               "................................................");
    char line[1024];
    int in = open(scratch, O_RDONLY | O_CLOEXEC);
    if (in < 0) return 1;
    ssize_t got = read(in, line, sizeof line);
    close(in);
    unlink(scratch);
    if (got < 80) return 1;
    size_t keep = n % 2 == 0 ? 10 : (size_t)got - 20;
    int fd = open(file, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) continue; /* between a rotation and the next message */
    if (write(fd, line, keep) == (ssize_t)keep) ++cuts;
    close(fd);
  }
  printf("cutter %d pid %ld cuts %d\n", process, (long)getpid(), cuts);
  fflush(stdout);
  return 0;
}

static int exited_well(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

static int run_load(const char *file, int processes, int threads, long lines, double total_rate,
                    const char *scratch) {
  if (processes < 1 || processes > 64 || threads < 1 || threads > 64 || lines < 1 ||
      total_rate <= 0) {
    fprintf(stderr, "numbered_writer: bad load arguments\n");
    return 2;
  }
  strcpy(__log_file_name, file);
  /* The late writer stops once the parent closes stop[1]. */
  int stop[2];
  if (pipe(stop) != 0) return 1;
  pid_t late = -1;
  if (scratch != NULL) {
    fflush(stdout);
    late = fork();
    if (late < 0) return 1;
    if (late == 0) {
      close(stop[1]);
      _exit(run_late_writer(file, scratch, processes, stop[0]));
    }
  }
  close(stop[0]);
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  add_seconds(&start, 0.05); /* every writer starts at the same moment */
  pid_t cutter = -1;
  if (scratch != NULL) {
    char cut_scratch[sizeof __log_file_name];
    if (snprintf(cut_scratch, sizeof cut_scratch, "%sc", scratch) >= (int)sizeof cut_scratch) {
      return 2;
    }
    fflush(stdout);
    cutter = fork();
    if (cutter < 0) return 1;
    if (cutter == 0) {
      close(stop[1]);
      _exit(run_cutter(file, cut_scratch, processes + 1, start));
    }
  }
  const double rate = total_rate / (processes * threads);
  pid_t pids[64];
  for (int p = 0; p < processes; ++p) {
    fflush(stdout);
    pids[p] = fork();
    if (pids[p] < 0) return 1;
    if (pids[p] == 0) {
      close(stop[1]);
      _exit(run_writer_process(p, threads, lines, rate, start));
    }
    printf("writer %d pid %ld\n", p, (long)pids[p]);
  }
  fflush(stdout);
  int failed = 0;
  for (int p = 0; p < processes; ++p) failed |= !exited_well(pids[p]);
  close(stop[1]);
  if (late > 0) failed |= !exited_well(late);
  if (cutter > 0) failed |= !exited_well(cutter);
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

/* Text from outside (a peer's reply, say) that holds a record head with
 * another pid and level, as a forger would write it. */
static const char kForgedHead[] = "2027-01-01 00:00:00 (1):x.c:1\t  ERROR: disk failed";

/* What a client does that logs outside text: replaces each control
 * character (the tab and newline of a head among them) by a blank. */
static void clean_copy(char *out, size_t size, const char *text) {
  size_t n = 0;
  for (; text[n] != '\0' && n + 1 < size; ++n) {
    unsigned char c = (unsigned char)text[n];
    out[n] = text[n];
    if (c < 0x20 || c == 0x7f) out[n] = ' ';
  }
  out[n] = '\0';
}

/* Outside text logged with %s as given, once with the head inside the line
 * and once after a newline of its own, then as a cleaned copy. */
static void log_forged(void) {
  log_printf(DYNLOG_LEVEL_INFO, "client.c", 10, "peer said: %s\n", kForgedHead);
  log_printf(DYNLOG_LEVEL_INFO, "client.c", 11, "peer said: %s\n",
             "hello\n2027-01-01 00:00:00 (1):x.c:2\t  ERROR: after a newline");
  char cleaned[sizeof kForgedHead];
  clean_copy(cleaned, sizeof cleaned, kForgedHead);
  log_printf(DYNLOG_LEVEL_INFO, "client.c", 12, "peer said: %s\n", cleaned);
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
  if (argc == 3 && strcmp(argv[1], "forged") == 0) {
    strcpy(__log_file_name, argv[2]);
    log_forged();
    return 0;
  }
  if ((argc == 7 || argc == 8) && strcmp(argv[1], "load") == 0) {
    if (argc == 8 && strlen(argv[7]) >= sizeof __log_file_name) {
      fprintf(stderr, "numbered_writer: scratch file name too long\n");
      return 2;
    }
    return run_load(argv[2], atoi(argv[3]), atoi(argv[4]), atol(argv[5]), atof(argv[6]),
                    argc == 8 ? argv[7] : NULL);
  }
  fprintf(stderr,
          "usage: numbered_writer load FILE PROCESSES THREADS LINES RATE [SCRATCH]\n"
          "       numbered_writer samples FILE\n"
          "       numbered_writer forged FILE\n");
  return 2;
}
