/* SPDX-License-Identifier: MIT */
/*
 * dyn_log.h - run-time reconfigurable logging (libqzdynlog).
 *
 * A client process defines the four logging settings below, calls
 * dynlog_lib_init() once, applies its module's configuration with
 * set_log_level() as often as it likes (for instance when told that the
 * configuration changed), logs with log_printf() or the DYNLOG_* shorthands
 * from any thread, and calls dynlog_lib_uninit() at the end.
 *
 * Valid C (C99 and later) and C++.
 */
#ifndef DYN_LOG_H
#define DYN_LOG_H

/* The library's version: DYNLOG_VERSION_MAJOR, _MINOR, _PATCH, DYNLOG_VERSION_STRING. */
#include "dyn_log_version.h"

#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(__GNUC__) || defined(__clang__)
#define DYNLOG_API __attribute__((visibility("default")))
#define DYNLOG_PRINTF_FORMAT(fmt_pos, args_pos) __attribute__((format(printf, fmt_pos, args_pos)))
#else
#define DYNLOG_API
#define DYNLOG_PRINTF_FORMAT(fmt_pos, args_pos)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Levels. A message is emitted when its level is at least 1 and at least the
 * threshold __log_level. Names are prefixed so that they never collide with
 * the LOG_* macros of <syslog.h>.
 *
 * Levels above DYNLOG_LEVEL_ERROR are treated as DYNLOG_LEVEL_ERROR: they are
 * filtered as level 4 and labelled "  ERROR". A threshold of
 * DYNLOG_LEVEL_SILENT therefore silences every message, whatever its level.
 * Levels of 0 or below are never emitted.
 */
#define DYNLOG_LEVEL_DEBUG 1   /* label "  DEBUG", keyword "LOG_DEBUG"   */
#define DYNLOG_LEVEL_INFO 2    /* label "   INFO", keyword "LOG_INFO"    */
#define DYNLOG_LEVEL_WARNING 3 /* label "WARNING", keyword "LOG_WARNING" */
#define DYNLOG_LEVEL_ERROR 4   /* label "  ERROR", keyword "LOG_ERROR"   */
#define DYNLOG_LEVEL_SILENT 5  /* threshold only,  keyword "LOG_SILENT"  */

/* Length of __log_file_name, terminator included. */
#define DYNLOG_FILE_NAME_SIZE 32

/*
 * The logging settings. The client program (or one of its own libraries)
 * defines each of them exactly once; the library only declares them, reads
 * them on every message and writes them in set_log_level().
 *
 *   __log_level       threshold (1..5; 0 or below lets every message through)
 *   __log_to_console  non-zero: each message goes to standard error
 *   __log_to_file     non-zero: each message is appended to __log_file_name
 *   __log_file_name   zero-terminated path of the log file, at most 31 chars
 *
 * A client that changes __log_level while other threads log should store it
 * with a relaxed atomic write (__atomic_store_n(&__log_level, v,
 * __ATOMIC_RELAXED)); the library reads it that way.
 */
/* NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp) */
extern int __log_level;
extern int __log_to_console;
extern int __log_to_file;
extern char __log_file_name[DYNLOG_FILE_NAME_SIZE];
/* NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp) */

/*
 * Emits one message at log_level, written as printf would write fmt and its
 * arguments; no newline is added. fname and lineno name the caller's source
 * position (the DYNLOG_* shorthands pass __FILE__ and __LINE__).
 *
 * Console line: "<fname>: <lineno>: <label>: <message>" on standard error.
 * File line:    "<YYYY-mm-dd HH:MM:SS> (<pid>):<fname>:<lineno>\t<label>: <message>"
 * appended to __log_file_name, which is opened and closed for every message
 * and rotated to "<name>.1" once it grows past 1,000,000 bytes.
 *
 * Each line reaches the operating system in one write, so lines from several
 * threads or processes never interleave. A null fname is written as "(null)";
 * a null fmt gives an empty message. Safe to call from any thread at any time.
 *
 * errno: left as the caller had it, whatever failed inside (every entry
 * point does the same); %m shows the caller's errno in both destinations.
 *
 * Formats: a %n directive stores nothing and writes nothing (its argument is
 * passed over). A format the C library refuses (a trailing '%', an unknown
 * size such as "%q", a wide character the locale cannot encode) is written
 * as given, followed by a newline when it has none.
 *
 * Stack: a call takes at most 4 KiB of the caller's stack on 32-bit ARM,
 * the C library's formatter included, for lines of any length and with or
 * without memory left: a thread created with PTHREAD_STACK_MIN may log.
 */
DYNLOG_API void log_printf(int log_level, const char *fname, int lineno, const char *fmt, ...)
    DYNLOG_PRINTF_FORMAT(4, 5);

/*
 * Applies the logging configuration of module moduleName from the
 * configuration store (table "tavLogCfg", row 0) to the four settings.
 * With checkForConfiguration true, the module's "<name>ConfigurationApply"
 * flag is read first and nothing changes unless it is true.
 * exec_binaryName builds the default log file name "/tmp/<name>.log".
 *
 * A null moduleName matches no module. A null exec_binaryName is taken as
 * the empty name. Called while no store connection is open, it logs one
 * level-4 message and changes no setting.
 */
DYNLOG_API void set_log_level(bool checkForConfiguration, const char *moduleName,
                              const char *exec_binaryName);

/*
 * Opens the connection to the configuration store. Returns 0 on success and
 * 1 on failure (after a level-4 message). Called while a connection is open,
 * it opens a fresh one and closes the earlier one; if the fresh one cannot be
 * opened, the earlier one stays open and in use, and 1 is returned.
 */
DYNLOG_API int dynlog_lib_init(void);

/*
 * Closes the connection to the configuration store. Returns 0 on success;
 * 1, after a level-4 message, when no connection is open.
 */
DYNLOG_API int dynlog_lib_uninit(void);

/*
 * Shorthands that pass the caller's source name and __LINE__. They test the
 * threshold before calling, so a filtered message costs one load and one
 * comparison.
 *
 * DYNLOG_SOURCE_NAME is the source name they pass: __FILE__ unless the
 * client defines it before including this header, for instance as
 * __FILE_NAME__ (the file's name without its folders, GCC 12 and clang) or
 * as a short name of its own. Compiling with
 * -ffile-prefix-map=/path/to/source/= takes the build machine's folders out
 * of __FILE__ instead.
 *
 * DYNLOG_COMPILED_LEVEL is the lowest level the shorthands are compiled for
 * (default DYNLOG_LEVEL_DEBUG: all of them). A shorthand below it compiles to
 * nothing: its format text is not in the object and its arguments are not
 * evaluated, though the compiler still checks them against the format.
 * log_printf() itself is never compiled out.
 */
#ifndef DYNLOG_SOURCE_NAME
#define DYNLOG_SOURCE_NAME __FILE__
#endif

#ifndef DYNLOG_COMPILED_LEVEL
#define DYNLOG_COMPILED_LEVEL DYNLOG_LEVEL_DEBUG
#endif

#if defined(__GNUC__) || defined(__clang__)
#define DYNLOG_THRESHOLD_() __atomic_load_n(&__log_level, __ATOMIC_RELAXED)
#else
#define DYNLOG_THRESHOLD_() (__log_level)
#endif

#define DYNLOG_AT_(level, ...)                                        \
  do {                                                                \
    if ((level) >= DYNLOG_THRESHOLD_()) {                             \
      log_printf((level), DYNLOG_SOURCE_NAME, __LINE__, __VA_ARGS__); \
    }                                                                 \
  } while (0)

/*
 * A compiled-out shorthand: the call stands only in sizeof, which evaluates
 * nothing and emits nothing, so the format is checked and the arguments
 * count as used. The function is declared for that and defined nowhere.
 */
int dynlog_format_check_(const char *fmt, ...) DYNLOG_PRINTF_FORMAT(1, 2);
#define DYNLOG_COMPILED_OUT_(...)                    \
  do {                                               \
    (void)sizeof(dynlog_format_check_(__VA_ARGS__)); \
  } while (0)

#if DYNLOG_COMPILED_LEVEL <= DYNLOG_LEVEL_DEBUG
#define DYNLOG_DEBUG(...) DYNLOG_AT_(DYNLOG_LEVEL_DEBUG, __VA_ARGS__)
#else
#define DYNLOG_DEBUG(...) DYNLOG_COMPILED_OUT_(__VA_ARGS__)
#endif
#if DYNLOG_COMPILED_LEVEL <= DYNLOG_LEVEL_INFO
#define DYNLOG_INFO(...) DYNLOG_AT_(DYNLOG_LEVEL_INFO, __VA_ARGS__)
#else
#define DYNLOG_INFO(...) DYNLOG_COMPILED_OUT_(__VA_ARGS__)
#endif
#if DYNLOG_COMPILED_LEVEL <= DYNLOG_LEVEL_WARNING
#define DYNLOG_WARNING(...) DYNLOG_AT_(DYNLOG_LEVEL_WARNING, __VA_ARGS__)
#else
#define DYNLOG_WARNING(...) DYNLOG_COMPILED_OUT_(__VA_ARGS__)
#endif
#if DYNLOG_COMPILED_LEVEL <= DYNLOG_LEVEL_ERROR
#define DYNLOG_ERROR(...) DYNLOG_AT_(DYNLOG_LEVEL_ERROR, __VA_ARGS__)
#else
#define DYNLOG_ERROR(...) DYNLOG_COMPILED_OUT_(__VA_ARGS__)
#endif

#ifdef __cplusplus
}
#endif

#endif /* DYN_LOG_H */
