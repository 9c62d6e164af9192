/* SPDX-License-Identifier: MIT */
/*
 * A C client whose texts are short heap strings at every offset within a
 * word: the source name, the format and a %s argument of every length up to
 * 19, each in a block of its own that ends with the text. Run under
 * valgrind's memcheck with the library's suppression file, it must report no
 * error; it checks the console bytes it produced.
 */
#define _POSIX_C_SOURCE 200809L

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "dyn_log.h"

int __log_level = DYNLOG_LEVEL_DEBUG;
int __log_to_console = 1;
int __log_to_file = 1;
char __log_file_name[DYNLOG_FILE_NAME_SIZE];

/* A block of at + len + 1 bytes holding len copies of c from offset at. */
static char *heap_text(size_t at, size_t len, char c) {
  char *block = malloc(at + len + 1);
  if (block == NULL) exit(2);
  memset(block + at, c, len);
  block[at + len] = '\0';
  return block;
}

int main(void) {
  char dir[] = "/tmp/dlhXXXXXX";
  char console_path[64];
  char expected[256];
  char got[256];
  int console;
  int saved = dup(2);
  size_t len;
  size_t at;
  int failed = 0;
  if (mkdtemp(dir) == NULL || saved < 0) return 2;
  snprintf(console_path, sizeof console_path, "%s/console", dir);
  snprintf(__log_file_name, sizeof __log_file_name, "%s/h.log", dir);
  for (len = 0; len < 20 && !failed; ++len) {
    for (at = 0; at < 8 && !failed; ++at) {
      char *name = heap_text(at, len, 'n');
      char *text = heap_text(at, len, 't');
      char *format = heap_text(at, len + 3, 'f');
      ssize_t n;
      memcpy(format + at + len, "%s\n", 3);
      console = open(console_path, O_RDWR | O_CREAT | O_TRUNC, 0600);
      if (console < 0) return 2;
      dup2(console, 2);
/* The format is a heap text on purpose. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      log_printf(DYNLOG_LEVEL_WARNING, name + at, (int)len, format + at, text + at);
#pragma GCC diagnostic pop
      dup2(saved, 2);
      n = pread(console, got, sizeof got - 1, 0);
      close(console);
      got[n > 0 ? n : 0] = '\0';
      snprintf(expected, sizeof expected, "%s: %d: WARNING: %.*s%s\n", name + at, (int)len,
               (int)len, format + at, text + at);
      if (strcmp(got, expected) != 0) {
        fprintf(stderr, "offset %zu, length %zu: expected \"%s\", got \"%s\"\n", at, len, expected,
                got);
        failed = 1;
      }
      free(format);
      free(text);
      free(name);
    }
  }
  unlink(console_path);
  unlink(__log_file_name);
  rmdir(dir);
  return failed;
}
