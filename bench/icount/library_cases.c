/* SPDX-License-Identifier: MIT */
/* libqzdynlog's cases: filtered messages, suppressed ones, each destination, a long message,
 * rotation, and threads. */
#include <stddef.h>
#include <unistd.h>

#include "case_support.h"
#include "client_cases.h"
#include "dyn_log.h"
#include "icount_marks.h"

static void log_messages(int messages, const char *text) {
  for (int i = 0; i < messages; ++i) {
    ICOUNT_MEASURE(log_printf(DYNLOG_LEVEL_INFO, ICOUNT_FNAME, ICOUNT_LINE, ICOUNT_FORMAT,
                              ICOUNT_NUMBER, text));
  }
}

static bool filtered(int messages) {
  icount_set_settings(false, true, true);
  log_messages(messages, ICOUNT_TEXT);
  return true;
}

static bool filtered_shorthand(int messages) {
  icount_set_settings(false, true, true);
  for (int i = 0; i < messages; ++i) {
    ICOUNT_MEASURE(DYNLOG_INFO(ICOUNT_FORMAT, ICOUNT_NUMBER, ICOUNT_TEXT));
  }
  return true;
}

/* A storm's call of the rate-limited shorthand: the first call writes its
 * line (no destination on), the others fall in the same hour and are
 * counted. */
static bool suppressed_shorthand(int messages) {
  icount_set_settings(true, false, false);
  for (int i = 0; i < messages; ++i) {
    ICOUNT_MEASURE(DYNLOG_INFO_RATELIMITED(1, 3600000, ICOUNT_FORMAT, ICOUNT_NUMBER, ICOUNT_TEXT));
  }
  return true;
}

/* A once-only shorthand's calls after its first. */
static bool once_shorthand_again(int messages) {
  icount_set_settings(true, false, false);
  for (int i = 0; i < messages; ++i) {
    ICOUNT_MEASURE(DYNLOG_INFO_ONCE(ICOUNT_FORMAT, ICOUNT_NUMBER, ICOUNT_TEXT));
  }
  return true;
}

/* Every level passes; the file, when on, holds one line per message. */
static bool log_to(bool console, bool file, int messages, const char *text) {
  icount_set_settings(true, console, file);
  log_messages(messages, text);
  return !file || icount_log_has_lines(messages);
}

static bool console(int messages) { return log_to(true, false, messages, ICOUNT_TEXT); }
static bool file(int messages) { return log_to(false, true, messages, ICOUNT_TEXT); }
/* A message the C library's formatter writes (a width on the number). */
static bool console_printf(int messages) {
  icount_set_settings(true, true, false);
  for (int i = 0; i < messages; ++i) {
    ICOUNT_MEASURE(log_printf(DYNLOG_LEVEL_INFO, ICOUNT_FNAME, ICOUNT_LINE, ICOUNT_PRINTF_FORMAT,
                              ICOUNT_NUMBER, ICOUNT_TEXT));
  }
  return true;
}

static bool console_and_file(int messages) { return log_to(true, true, messages, ICOUNT_TEXT); }
static bool file_4k(int messages) { return log_to(false, true, messages, icount_long_text()); }

/* One long message at a time in an emptied file, which it never rotates;
 * through the C library's formatter (a width on the number) or not. */
static bool long_file_line(int messages, size_t bytes, bool through_printf) {
  const char *text = icount_text_of_message(bytes);
  icount_set_settings(true, false, true);
  for (int i = 0; i < messages; ++i) {
    icount_empty_log();
    ICOUNT_MEASURE(log_printf(DYNLOG_LEVEL_INFO, ICOUNT_FNAME, ICOUNT_LINE,
                              through_printf ? ICOUNT_PRINTF_FORMAT : ICOUNT_FORMAT, ICOUNT_NUMBER,
                              text));
  }
  return icount_log_has_lines(1);
}

static bool file_64k(int messages) { return long_file_line(messages, 64 * 1024, false); }
static bool file_64k_printf(int messages) { return long_file_line(messages, 64 * 1024, true); }
static bool file_1mb(int messages) {
  return long_file_line(messages, ICOUNT_LONGEST_MESSAGE, false);
}

static bool rotation(int messages) {
  icount_set_settings(true, false, true);
  for (int i = 0; i < messages; ++i) {
    icount_grow_past_limit();
    log_messages(1, ICOUNT_TEXT);
  }
  return access(icount_backup_path(), F_OK) == 0 && access(icount_log_path(), F_OK) != 0;
}

static void log_text_messages(int messages) { log_messages(messages, ICOUNT_TEXT); }

static bool file_8_threads(int messages) {
  icount_set_settings(true, false, true);
  icount_threads_in_turn(8, messages, log_text_messages);
  return icount_log_has_lines(messages);
}

const struct icount_case icount_library_cases[] = {
    {"filtered", filtered},
    {"filtered_shorthand", filtered_shorthand},
    {"suppressed_shorthand", suppressed_shorthand},
    {"once_shorthand_again", once_shorthand_again},
    {"console", console},
    {"console_printf", console_printf},
    {"file", file},
    /* The same line, the run naming a file directly in /tmp, or one in a
     * folder below it (case_table.py). */
    {"file_tmp", file},
    {"file_tmp_folder", file},
    {"console_and_file", console_and_file},
    {"file_4k", file_4k},
    {"file_64k", file_64k},
    {"file_64k_printf", file_64k_printf},
    {"file_1mb", file_1mb},
    {"rotation", rotation},
    {"file_8_threads", file_8_threads},
    {NULL, NULL},
};
