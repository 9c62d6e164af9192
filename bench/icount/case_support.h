/* SPDX-License-Identifier: MIT */
/* What the instruction-count cases share: the message every case logs, the
 * scratch log file, lines laid out like the library's for the floors, the
 * threads that take turns, and the client's command line. */
#ifndef DYNLOG_ICOUNT_CASE_SUPPORT_H
#define DYNLOG_ICOUNT_CASE_SUPPORT_H

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every case logs this message from this source position: 40 bytes of text,
 * "message number 1234 from the icount run\n". */
#define ICOUNT_FNAME "icount.c"
#define ICOUNT_LINE 42
#define ICOUNT_FORMAT "message number %d from %s\n"
#define ICOUNT_NUMBER 1234
#define ICOUNT_TEXT "the icount run"
#define ICOUNT_LABEL "   INFO"

/* The text of the 4 KiB message: with it, the message is 4096 bytes. */
const char *icount_long_text(void);

/* The text of a message of 'bytes' bytes in all, at most
 * ICOUNT_LONGEST_MESSAGE: "message number 1234 from ", the text, "\n". The
 * longest, 1 MB less 64 bytes, leaves its file line within the rotation
 * limit of 1,000,000 bytes. */
#define ICOUNT_LONGEST_MESSAGE (1000000 - 64)
const char *icount_text_of_message(size_t bytes);

/* The file line of a message with 'text' built by hand, once, into line (of
 * room enough): the prefix and the text around the %s copied, the text's
 * length found as it is; returns its length. */
size_t icount_build_file_line(char *line, const char *text);

/* The long message's format for the C library's formatter (a width): its
 * message is one byte longer than ICOUNT_FORMAT's. */
#define ICOUNT_PRINTF_FORMAT "message number %5d from %s\n"

/* The same line with its message made by snprintf from
 * ICOUNT_PRINTF_FORMAT, once, into line (of room enough). */
size_t icount_build_printf_file_line(char *line, size_t cap, const char *text);

/* Empties the log file, so that long lines never rotate it. */
void icount_empty_log(void);

/* The log file of this run, LOG_FILE or "<scratch folder>/i.log", and its
 * backup. */
const char *icount_log_path(void);
const char *icount_backup_path(void);

/* Sets the four logging settings: every level passes, or none does. */
void icount_set_settings(bool pass, bool console, bool file);

/* The lines the library writes for the message with the given text: returns
 * the length (the line is cut to cap - 1 bytes). */
size_t icount_console_line(char *line, size_t cap);
size_t icount_file_line(char *line, size_t cap, const char *text);

/* The four system calls of a file message done by hand: open, one write,
 * fstat, close. */
void icount_write_file_by_hand(const char *path, const char *line, size_t len);

/* Grows the log file past the rotation limit, so the next message rotates. */
void icount_grow_past_limit(void);

/* Runs body in 'threads' threads one after the other, each for its share of
 * 'messages': the lock is never contended, but the process has threads. */
void icount_threads_in_turn(int threads, int messages, void (*body)(int messages));

/* Whether the log file holds exactly 'lines' lines; says why not on stdout. */
bool icount_log_has_lines(long lines);

struct icount_case {
  const char *name;
  /* Logs 'messages' messages, each between the marks; false on failure. */
  bool (*run)(int messages);
};

/* The client's main: CLIENT CASE MESSAGES SCRATCH_FOLDER [LOG_FILE]. Writes the memory
 * map to SCRATCH_FOLDER/maps, then runs the case. 'tables' is a null-ended
 * list of case tables, each ended by an entry whose name is null. */
int icount_main(int argc, char **argv, const struct icount_case *const *tables);

#ifdef __cplusplus
}
#endif

#endif
